/*
 * Fills in unset lists of catalogue entries and picks entries by leading path words.
 */
#include "schema/catalogue.hpp"

#include <algorithm>

#include "core/quote.hpp"
#include "core/text.hpp"

namespace vorn {

// Edits the caller's vector in place; lists already set keep their contents, so a second pass
// changes nothing.
std::vector<commandSchema>& normalizeCommandSchemas(std::vector<commandSchema>& commands) {
  for (auto& c : commands) {
    if (!c.Args) c.Args.emplace();
    if (!c.Flags) c.Flags.emplace();
    if (!c.Examples) c.Examples.emplace();
    if (!c.AgentNotes) c.AgentNotes.emplace();
    for (auto& f : *c.Flags) {
      if (!f.AllowedValues) f.AllowedValues.emplace();
    }
  }
  return commands;
}

Result<std::vector<commandSchema>> selectCommandSchemas(std::vector<commandSchema> all,
                                                        const std::vector<std::string>& words) {
  if (words.empty()) return all;
  std::vector<commandSchema> selected;
  for (auto& c : all) {
    // The comparison below reads as many path elements as there are words, so a shorter path must
    // be skipped first.
    if (c.Path.size() < words.size()) continue;
    if (std::equal(words.begin(), words.end(), c.Path.begin())) selected.push_back(std::move(c));
  }
  if (selected.empty()) return fail("unknown schema path " + quote(join(words, " ")));
  return selected;
}

}  // namespace vorn
