#include <csignal>
#include <cstdlib>

#include "forge/curl_doer.hpp"
#include "git/git.hpp"
#include "mcp/server.hpp"

int main() {
  // A client that went away must surface as a failed write, not kill the
  // process mid-call.
  std::signal(SIGPIPE, SIG_IGN);

  vorn::appDeps deps;
  deps.getRemoteURL = vorn::gitRemoteURL;
  deps.httpClient = vorn::newDefaultHTTPClient();
  if (vorn::mcp::serveStdio(0, std::move(deps), std::make_shared<vorn::FdWriter>(1, "stdout"))) return 0;
  // A call that did not end in time is not waited for.
  std::_Exit(0);
}
