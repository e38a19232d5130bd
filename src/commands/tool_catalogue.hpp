#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "commands/table.hpp"
#include "json/write.hpp"

namespace vorn {

// The time limit of a tool whose command has one (`pr_wait`) when the call
// gives none: below the minute after which the official SDK's client gives
// up on a request by default, so that a host with default settings gets the
// wait's own answer, not its time-out. A call asks for more with `timeout`.
inline constexpr std::string_view kToolTimeLimit = "50s";

// The argument that names the checkout a call works in.
inline constexpr std::string_view kDirectoryArgument = "directory";

// What a tool argument takes, as a host passes it.
enum class toolArgKind { Integer, String, Boolean, ObjectList };

// The JSON Schema type of a kind: "integer", "string", "boolean" or "array".
const char* toolArgTypeName(toolArgKind kind);

// What a tool argument stands for.
enum class toolArgRole {
  Positional,  // the command's positional argument
  Flag,        // one of the command's flags
  View,        // one of the arguments of the row's view
  Directory,   // the checkout the call works in
};

// One argument of a tool, as a host calls it.
struct toolArgument {
  std::string name;
  toolArgKind kind = toolArgKind::String;
  toolArgRole role = toolArgRole::Flag;
  // In tool words, with the values it takes, its default and the arguments
  // it excludes: one provider's strict schemas refuse a default of their own.
  std::string description;
  std::vector<std::string> values;  // the allowed values of a string
  bool required = false;
  std::int64_t least = 0;          // a view integer's least value
  const flagSpec* flag = nullptr;  // Flag: the row's flag
};

// One tool: a row of the command table offered to tool hosts, under the
// name that joins its path with "_" ("pr_wait").
struct toolSpec {
  std::string name;
  std::string title;  // "vorn pr wait"
  const commandSpec* row = nullptr;
  std::vector<toolArgument> arguments;
  std::vector<std::string> notes;       // the row's notes in tool words
  std::vector<json::RawJSON> examples;  // calls: {"name": ..., "arguments": {...}}

  // The row's one-line text and its notes, a line each.
  std::string description() const;
  // True when the tool changes something (it is not offered read-only).
  bool writes() const;
  // True when a server for `front` offers the tool: a read-only one offers
  // none that writes.
  bool offeredTo(frontEnd front) const { return front != frontEnd::ReadOnlyTools || !writes(); }
};

// Every tool, in the order of the command table: the rows offered as tools.
// A flag that makes the command read standard input (that stream is the
// protocol's) or a file by its path (the host reads its files itself and
// passes the text) is no argument of a tool.
const std::vector<toolSpec>& toolCatalogue();

// The tool of that name among `tools`, or nullptr.
const toolSpec* findTool(std::string_view name, const std::vector<toolSpec>& tools = toolCatalogue());

// The tool of a row, which must outlive it (toolCatalogue holds one for each
// row of the table offered as a tool).
toolSpec toolSpecOf(const commandSpec& row);

}  // namespace vorn
