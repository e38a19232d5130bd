#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/defaults.hpp"
#include "core/io.hpp"
#include "forge/curl_doer.hpp"
#include "mcp/server.hpp"

int main(int argc, char** argv) {
  // A client that went away must surface as a failed write, not kill the
  // process mid-call.
  std::signal(SIGPIPE, SIG_IGN);
  // As for vorn: a closed stream's number is taken at once, so no message
  // lands in a socket or file opened later; writes to a closed stdout fail.
  const auto closed = vorn::reopenClosedStandardStreams();
  const int out = closed.out ? -1 : 1;
  vorn::prepareHTTPLibraryLoading();

  vorn::mcp::serverOptions options;
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--version" || first == "-v")) {
    (void)vorn::FdWriter(out, "stdout").write(std::string("vorn-mcp version ") + vorn::kVersion + "\n");
    return 0;
  }
  bool usable = argc == 1;
  if (argc == 3 && first == "--result-budget") {
    const std::string_view bytes = argv[2];
    std::size_t budget = 0;
    auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), budget);
    usable = ec == std::errc() && end == bytes.data() + bytes.size() && budget >= vorn::mcp::kMinResultBudget &&
             budget <= vorn::mcp::kMaxResultBudget;
    options.resultBudget = budget;
  }
  if (!usable) {
    (void)vorn::FdWriter(2, "stderr")
        .write(
            "usage: vorn-mcp [--result-budget BYTES]\nAn MCP server on standard input and output, started by an MCP "
            "host. A tool result larger than the budget (default " +
            std::to_string(vorn::mcp::kDefaultResultBudget) + " bytes of JSON; from " +
            std::to_string(vorn::mcp::kMinResultBudget) + " to " + std::to_string(vorn::mcp::kMaxResultBudget) +
            ") comes as a view that fits, which says how to ask for the rest.\n");
    return 2;
  }

  // The server makes its own HTTP clients: one per call running at once,
  // shared across the calls of the session.
  if (vorn::mcp::serveStdio(0, vorn::appDeps{}, std::make_shared<vorn::FdWriter>(out, "stdout"), options)) return 0;
  // A call that did not end in time is not waited for.
  std::_Exit(0);
}
