#pragma once

#include <string>
#include <vector>

#include "app/deps.hpp"
#include "cli/command.hpp"
#include "schema/catalogue.hpp"

namespace vorn {

// The catalogue entries whose path begins with the given words (all entries
// for none), in catalogue order; "unknown schema path %q" when none does.
Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args);

// `vorn schema [command path]`: prints the selected entries or the failure envelope.
Status schemaAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
