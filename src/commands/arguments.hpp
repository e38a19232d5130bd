#pragma once

#include "app/command_args.hpp"
#include "cli/command.hpp"
#include "commands/table.hpp"

namespace vorn {

// Applies a row's rules to the arguments as given (by the command line, or
// by vorn-mcp's JSON arguments turned into the same form), in the row's order:
// the positional arguments ("%s does not accept positional arguments", "%s
// requires exactly one %s", "%s accepts at most one %s", "invalid %s %q"
// with the command's name and the argument's noun), then each flag in the
// order the row lists them ("--%s is required", "unsupported %s %q",
// "invalid --%s duration %q", "--%s must be greater than zero", "use only one
// of --a, --b, or --c"); a row whose order is FlagsFirst checks its flags
// before its positional arguments. The first broken rule is the error.
Result<commandArgs> checkArguments(const commandSpec& row, const cli::Invocation& given);

}  // namespace vorn
