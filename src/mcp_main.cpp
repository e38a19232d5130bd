#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/defaults.hpp"
#include "core/io.hpp"
#include "forge/curl_doer.hpp"
#include "mcp/stdio.hpp"

namespace {

// Reads the options; false for any that is unknown or out of range.
bool readOptions(int argc, char** argv, vorn::mcp::serverOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--read-only") {
      options.front = vorn::frontEnd::ReadOnlyTools;
      continue;
    }
    if (arg != "--result-budget" || ++i == argc) return false;
    const std::string_view value = argv[i];
    std::size_t budget = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), budget);
    if (ec != std::errc() || end != value.data() + value.size() || budget < vorn::kMinResultBudget ||
        budget > vorn::kMaxResultBudget) {
      return false;
    }
    options.resultBudget = budget;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that went away must surface as a failed write, not kill the
  // process mid-call.
  std::signal(SIGPIPE, SIG_IGN);
  // As for vorn: a closed stream's number is taken at once, so no message
  // lands in a socket or file opened later; writes to a closed stdout fail.
  const auto closed = vorn::reopenClosedStandardStreams();
  const int out = closed.out ? -1 : 1;
  vorn::prepareHTTPLibraryLoading();

  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && (first == "--version" || first == "-v")) {
    (void)vorn::FdWriter(out, "stdout").write(std::string("vorn-mcp version ") + vorn::kVersion + "\n");
    return 0;
  }
  vorn::mcp::serverOptions options;
  if (!readOptions(argc, argv, options)) {
    (void)vorn::FdWriter(2, "stderr")
        .write(
            "usage: vorn-mcp [--read-only] [--result-budget CHARACTERS]\nAn MCP server on standard input and "
            "output, started by an MCP host. --read-only offers only the tools that change nothing. A tool "
            "result larger than the budget (default " +
            std::to_string(vorn::kDefaultResultBudget) + " characters of JSON; from " +
            std::to_string(vorn::kMinResultBudget) + " to " + std::to_string(vorn::kMaxResultBudget) +
            ") comes as a view that fits, which says how to ask for the rest.\n");
    return 2;
  }

  // The server makes its own HTTP clients: one per call running at once,
  // shared across the calls of the session.
  if (vorn::mcp::serveStdio(0, vorn::appDeps{}, std::make_shared<vorn::FdWriter>(out, "stdout"), options)) return 0;
  // A call that did not end in time is not waited for.
  std::_Exit(0);
}
