/*
 * Turns each command table row into its catalogue entry, normalises the list and narrows it to the
 * requested path. If the path selection fails, `schemaAction` returns that error before filling in
 * the program's name and usage.
 */
#include "commands/schema_command.hpp"

#include "commands/table.hpp"
#include "core/try.hpp"

namespace vorn {

std::vector<commandSchema> appSchemaCommands() {
  std::vector<commandSchema> all;
  for (const auto& row : commandTable()) all.push_back(schemaOf(row));
  return normalizeCommandSchemas(all);
}

Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args) {
  return selectCommandSchemas(appSchemaCommands(), args);
}

Result<schemaOutput> schemaAction(const schemaInput& in) {
  schemaOutput out;
  TRY_ASSIGN(out.Commands, schemaCommandsForPath(in.Path));
  out.Envelope.OK = true;
  out.Name = "vorn";
  out.Usage = kProgramUsage;
  return out;
}

}  // namespace vorn
