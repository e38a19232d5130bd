#pragma once

#include <string>
#include <vector>

#include "app/deps.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "schema/catalogue.hpp"

namespace vorn {

// The thirteen command descriptions, built from the command table and
// normalised; a fresh list on every call.
std::vector<commandSchema> appSchemaCommands();

// The catalogue entries whose path begins with the given words (all entries
// for none), in catalogue order; "unknown schema path %q" when none does.
Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args);

// `vorn schema [command path]`: the selected entries.
actionResult schemaAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
