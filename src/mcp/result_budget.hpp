#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/value.hpp"

namespace vorn::mcp {

// The size of a result that hosts hand a model whole: about 25,000 tokens.
inline constexpr std::size_t kDefaultResultBudget = std::size_t{100} * 1024;
// The bounds of a budget a server may be given: below the smallest a digest
// can be useful in, above what one message can carry twice (the text block
// and the structured content hold the document each).
inline constexpr std::size_t kMinResultBudget = std::size_t{4} * 1024;
inline constexpr std::size_t kMaxResultBudget = std::size_t{4} * 1024 * 1024;

// What part of a large result a call asks for: arguments that vorn-mcp
// offers beside the command's own, on the tools whose results can grow.
//   lists (issue_ls, pr_ls, issue_show's comments): start, count
//   pr_logs: part (digest, checks, messages, logs, log), log, start, count
struct resultView {
  std::optional<std::string> part;
  std::optional<std::int64_t> log;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> count;

  bool given() const { return part || log || start || count; }
};

// One argument of a view, for a tool's input schema.
struct viewArgument {
  std::string name;
  std::string type;  // "integer" or "string"
  std::string description;
  std::vector<std::string> values;  // the allowed values of a string
};

// The view arguments a tool offers, in the order its schema lists them.
std::vector<viewArgument> viewArgumentsOf(std::string_view toolName);

// Reads one argument of a call into `view` when it is one of the tool's view
// arguments. False when it is not one; an error for a value of the wrong
// kind ("argument %q must be a whole number of at least %d", "argument
// \"part\" must be one of: ...").
Result<bool> readViewArgument(std::string_view toolName, const std::string& name, const json::Value& value,
                              resultView& view);

// Fits a compact JSON document into `budget` bytes. A document within the
// budget that asks for no view is returned as it is. Otherwise the tool's view
// is taken (the asked range of a list; the digest or the asked part of
// pr_logs), as much of it as fits, and a "result_cut" object says what was
// left out and which arguments fetch it:
//   {"budget_bytes": 102400, "note": "...", "next": {"part": "messages", "start": 12}}
// Whatever still does not fit (a single huge text) is cut, its cut noted.
std::string fitResult(std::string_view toolName, const resultView& view, std::string document, std::size_t budget);

}  // namespace vorn::mcp
