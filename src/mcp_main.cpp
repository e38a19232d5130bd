#include <csignal>
#include <cstdlib>
#include <string_view>

#include "app/defaults.hpp"
#include "core/io.hpp"
#include "forge/curl_doer.hpp"
#include "mcp/server.hpp"

int main(int argc, char** argv) {
  // A client that went away must surface as a failed write, not kill the
  // process mid-call.
  std::signal(SIGPIPE, SIG_IGN);
  vorn::prepareHTTPLibraryLoading();

  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--version" || arg == "-v")) {
      (void)vorn::FdWriter(1, "stdout").write(std::string("vorn-mcp version ") + vorn::version + "\n");
      return 0;
    }
    (void)vorn::FdWriter(2, "stderr").write(
        "usage: vorn-mcp\nAn MCP server on standard input and output, started by an MCP host; it takes no "
        "arguments.\n");
    return 2;
  }

  vorn::appDeps deps;
  deps.httpClient = vorn::newDefaultHTTPClient();
  if (vorn::mcp::serveStdio(0, std::move(deps), std::make_shared<vorn::FdWriter>(1, "stdout"))) return 0;
  // A call that did not end in time is not waited for.
  std::_Exit(0);
}
