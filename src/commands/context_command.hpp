#pragma once

#include "app/deps.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"

namespace vorn {

// `vorn context`: the success envelope with the repository context of the
// working copy. Positional arguments are ignored.
actionResult contextAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
