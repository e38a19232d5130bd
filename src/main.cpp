#include <unistd.h>

#include <csignal>

#include "commands/tree.hpp"
#include "forge/curl_doer.hpp"
#include "git/git.hpp"

int main(int argc, char** argv) {
  // A closed stdout must surface as a failed write (exit status 1), not kill
  // the process. No other signal is handled: an interrupt ends it at once.
  std::signal(SIGPIPE, SIG_IGN);
  // A stdout closed at start stays closed to the program (its writes fail
  // as they would have, exit status 1), but its number is taken, so the
  // document can never land in a socket or file opened later.
  const auto closed = vorn::reopenClosedStandardStreams();
  vorn::prepareHTTPLibraryLoading();

  vorn::appDeps deps;
  deps.stdout = std::make_shared<vorn::FdWriter>(closed.out ? -1 : 1, "stdout");
  deps.stdin = std::make_shared<vorn::FdReader>(0, "stdin");
  deps.getRemoteURL = [](const vorn::Context& ctx, const std::string& name) { return vorn::gitRemoteURL(ctx, name); };
  deps.httpClient = vorn::newDefaultHTTPClient();
  const int status = vorn::runEntry(std::vector<std::string>(argv, argv + argc), std::move(deps));
#if defined(__SANITIZE_ADDRESS__)
  return status;
#else
  // The document is written in full. What exit would still do is free
  // memory and run the loaded libraries' exit handlers (OpenSSL's), about a
  // millisecond that the kernel's teardown makes moot. Sanitizer builds take
  // the long way, so that leaks are still reported.
  ::_exit(status);
#endif
}
