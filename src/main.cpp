#include <csignal>

#include "commands/tree.hpp"
#include "forge/curl_doer.hpp"
#include "git/git.hpp"

int main(int argc, char** argv) {
  // A closed stdout must surface as a failed write (exit status 1), not kill
  // the process. No other signal is handled: an interrupt ends it at once.
  std::signal(SIGPIPE, SIG_IGN);

  vorn::appDeps deps;
  deps.stdout = std::make_shared<vorn::FdWriter>(1, "stdout");
  deps.stdin = std::make_shared<vorn::FdReader>(0, "stdin");
  deps.getRemoteURL = vorn::gitRemoteURL;
  deps.httpClient = vorn::newDefaultHTTPClient();
  return vorn::runEntry(std::vector<std::string>(argv, argv + argc), std::move(deps));
}
