#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/deps.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "commands/table.hpp"

namespace vorn {

// The dependencies with every empty field that has a default given it; the
// git queries run in deps.workDir.
appDeps withDefaults(appDeps deps);

// How long one command may run, the git queries and every request
// included, unless it has a time limit of its own (`pr wait --timeout`): a
// forge that keeps a reply coming, byte by byte, holds no command for longer.
inline constexpr std::chrono::minutes kRunTimeLimit{10};

// Runs one command of the table on its arguments as given, and returns its
// document or its error; prints nothing. A command without a time limit of
// its own that is still running after kRunTimeLimit ends with "%s took
// longer than 10m0s" (its path, of kind DeadlineExceeded); the caller's
// own deadline or cancellation keeps its own error. In order: the repository context,
// when the row resolves it (its error first), then the row's argument
// checks, then the action with its decoded input; a write's plan is printed
// as a dry run or sent. `deps` must have its defaults.
actionResult runCommand(const Context& ctx, const commandSpec& row, const cli::Invocation& given, const appDeps& deps);

// The whole `vorn` command tree with every flag and default, its actions
// bound to `deps`, in which every empty field that has a default gets it.
cli::Command newCommand(appDeps deps);

// Runs the program on its arguments (program path first) with the given
// dependencies: exactly one document (or the version line) goes to
// deps.stdout. Returns the exit status: 0, or 1 when an error reached the
// entry point (a usage error below the root, a failed write).
int runEntry(const std::vector<std::string>& argv, appDeps deps);

// runEntry under a context of the caller's, which may cancel the run from
// another thread or bound it by a deadline. The context should read the same
// clock as deps.now.
int runEntry(const Context& ctx, const std::vector<std::string>& argv, appDeps deps);

}  // namespace vorn
