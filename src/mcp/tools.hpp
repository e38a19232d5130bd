#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "commands/table.hpp"
#include "core/error.hpp"
#include "json/encoder.hpp"
#include "json/value.hpp"
#include "mcp/result_budget.hpp"

namespace vorn::mcp {

// The protocol revisions the server speaks, newest first. The first is the
// one offered to a client that asks for any other.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The first revision with tool titles, output schemas and structured content.
inline constexpr std::string_view kStructuredSince = "2025-06-18";
// The first revision with tool annotations.
inline constexpr std::string_view kAnnotationsSince = "2025-03-26";

// The time limit of a tool whose command has one (`pr_wait`) when the call
// gives none: below the minute after which the official SDK's client gives
// up on a request by default, so that a host with default settings gets the
// wait's own answer, not its time-out. A call asks for more with `timeout`.
inline constexpr std::string_view kToolTimeLimit = "50s";

// The argument that names the checkout a call works in.
inline constexpr std::string_view kDirectoryArgument = "directory";

// One tool: a leaf command of the command table under the name that joins
// its path with "_" ("pr_wait").
struct tool {
  std::string name;
  const commandSpec* command = nullptr;
};

// Every tool, in the order of the command table: the rows offered as tools
// (`auth token` is not: a token must never pass through an agent's context).
const std::vector<tool>& toolCatalogue();

// The tool of that name, or nullptr.
const tool* findTool(std::string_view name);

// Writes the tool's definition for the negotiated protocol revision: name,
// title, description, input schema, output schema and annotations, all
// derived from its row of the command table; the fields the revision does
// not know are left out.
void encodeTool(json::Encoder& e, const tool& t, std::string_view protocolVersion);

// What a call runs: the command's arguments as the command line would give
// them, the checkout to run it in, if one was named, and the part of a large
// result it asks for.
struct toolInvocation {
  cli::Invocation given;
  std::optional<std::string> directory;
  resultView view;
};

// Reads a call's arguments (a JSON object) as the command's arguments: a
// positional argument from its text (surrounding white space removed; a
// blank one is not given) or its whole number, a path's words split at white
// space; a text flag from its text, a boolean one from its boolean; the view
// arguments of the tool into its view. A null is an argument not given. The
// command's own rules are checked when it runs, as for the command line.
// Fails with "unknown argument %q", or "argument %q must be a string" (a
// boolean) for a value of the wrong type, or "directory must not be empty",
// or "directory must not hold a NUL character".
Result<toolInvocation> toolArguments(const tool& t, const json::Value& arguments);

}  // namespace vorn::mcp
