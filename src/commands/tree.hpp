#pragma once

#include <string>
#include <vector>

#include "app/deps.hpp"
#include "cli/command.hpp"

namespace vorn {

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
