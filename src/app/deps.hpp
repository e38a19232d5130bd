#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/http.hpp"
#include "core/context.hpp"
#include "core/error.hpp"
#include "core/io.hpp"

namespace vorn {

// Which front end runs the commands: the command line, or a tool host
// (vorn-mcp), which may offer only the tools that change nothing.
enum class frontEnd { CommandLine, Tools, ReadOnlyTools };

// The replaceable dependencies that every action receives. The entry point
// fills some; newCommand replaces every empty field that has a default by it.
// Handed to actions by value and never changed after start.
struct appDeps {
  std::shared_ptr<Writer> stdout;  // the output document and the version line
  std::shared_ptr<Reader> stdin;   // the token, and the body of --body-stdin
  // The URL of a git remote (context, remote name).
  std::function<Result<std::string>(const Context&, const std::string&)> getRemoteURL;
  // The working copy's current branch.
  std::function<Result<std::string>(const Context&)> getCurrentBranch;
  // A remote's default branch (context, remote name).
  std::function<Result<std::string>(const Context&, const std::string&)> getDefaultBaseBranch;
  std::shared_ptr<httpDoer> httpClient;
  std::string authPath;  // empty: the token store's default location
  std::function<Status(const Context&, Duration)> sleep;
  ClockFunc now;  // the clock of every deadline and of `pr wait`
  // Told after each poll of `pr wait` how many polls were made so far; empty
  // when nobody listens (the command line). A tool host reports it as
  // progress, and answers false when the wait should end now with what it
  // has, as at its deadline.
  std::function<bool(std::int64_t polls)> onWaitPoll;
  // The checkout the run works in: where the git queries run and where a
  // relative body file is found. Empty: the process's working directory.
  std::string workDir;
  // Who runs the command; `schema` describes the tools to a tool host.
  frontEnd front = frontEnd::CommandLine;
};

// Waits for `d`, or until the context is done, whichever comes first: no
// error when the time passed, else the context's error. A duration of zero or
// less returns at once.
Status sleepWithContext(const Context& ctx, Duration d);

}  // namespace vorn
