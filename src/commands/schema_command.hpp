#pragma once

#include <string>
#include <vector>

#include "app/deps.hpp"
#include "schema/catalogue.hpp"

namespace vorn {

// The command descriptions, one for each row of the command table, built and
// normalised; a fresh list on every call.
std::vector<commandSchema> appSchemaCommands();

// The catalogue entries whose path begins with the given words (all entries
// for none), in catalogue order; "unknown schema path %q" when none does.
Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args);

// The input of `schema`: the words of a command path, possibly none.
struct schemaInput {
  std::vector<std::string> Path;

  template <class F>
  void fields(F& f) {
    f.positional(Path);
  }
};

// `vorn schema [command path]`: the selected entries. For a tool host, the
// tools it offers, described as it calls them, selected by a tool name
// ("pr_ls") or a command path; "unknown schema path %q" when none matches.
Result<schemaDocument> schemaAction(const schemaInput& in, const appDeps& deps);

}  // namespace vorn
