#pragma once

#include "app/deps.hpp"
#include "cli/command.hpp"

namespace vorn {

// `vorn context`: prints the success envelope with the repository context of
// the working copy, or the failure envelope. Positional arguments are ignored.
Status contextAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
