#pragma once

#include <string>

#include "app/deps.hpp"
#include "cli/command.hpp"

namespace vorn {

// The description of an issue or pull request from at most one of its
// sources: --body (when present on the command line, even empty), --body-file
// (when present) or --body-stdin (when true), verbatim; "" without a source.
// Fails with "use only one of --body, --body-file, or --body-stdin" before
// any source is read, "read body file: %w" or "read body from stdin: %w".
Result<std::string> commandBody(const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
