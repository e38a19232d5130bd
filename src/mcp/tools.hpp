#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/command.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/error.hpp"
#include "json/value.hpp"
#include "mcp/protocol.hpp"
#include "view/view.hpp"

namespace vorn::mcp {

// The protocol revisions the server speaks, newest first. The first is the
// one offered to a client that asks for any other.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The first revision with tool titles, output schemas and structured content.
inline constexpr std::string_view kStructuredSince = "2025-06-18";
// The first revision with tool annotations.
inline constexpr std::string_view kAnnotationsSince = "2025-03-26";

// Tool arguments nest at most this deep: no tool takes more than an array of
// objects, and a deeper value is refused before it is queued.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// The tool's definition for the negotiated protocol revision: name, title,
// description, input schema, output schema and annotations, all from its row
// of the command table; the fields the revision does not know are left out.
toolDefinition toolDefinitionOf(const toolSpec& t, std::string_view protocolVersion);

// What a call runs: the command's arguments as the command line would give
// them, the checkout to run it in, if one was named, and the view of a large
// result it asks for.
struct toolInvocation {
  cli::Invocation given;
  std::optional<std::string> directory;
  viewArgs view;
};

// Reads a call's arguments (a JSON object) as the tool's arguments: a
// positional argument from its text (surrounding white space removed; a
// blank one is not given) or its whole number, a path's words split at white
// space; a text flag from its text, a boolean one from its boolean; the view
// arguments checked by their kind and by the view. A null is an argument not
// given (strict clients send every key). The command's own rules are checked
// when it runs, as for the command line. Fails with "unknown argument %q";
// for a value of the wrong type "argument %q must be a string" (or "a
// boolean", "a whole number", "an array of objects"), "argument %q must be a
// whole number of at least %d", "argument %q must be one of: ..."; the view's
// own texts, "directory must not be empty", or "directory must not hold a NUL
// character".
Result<toolInvocation> toolArguments(const toolSpec& t, const json::Value& arguments);

// True when `v` nests no deeper than `most` levels.
bool nestsAtMost(const json::Value& v, std::size_t most);

}  // namespace vorn::mcp
