#include "commands/schema_command.hpp"

#include "commands/table.hpp"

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
  auto commands = schemaCommandsForPath(in.Path);
  if (!commands) return std::unexpected(commands.error());
  schemaOutput out;
  out.Envelope.OK = true;
  out.Name = "vorn";
  out.Usage = kProgramUsage;
  out.Commands = std::move(*commands);
  return out;
}

}  // namespace vorn
