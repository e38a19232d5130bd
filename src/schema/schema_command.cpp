/*
 * Answers the schema command by filtering the application's catalogue with the argument words and
 * writing the selection, or the lookup error, as output.
 */
#include "schema/schema_command.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"

namespace vorn {

Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args) {
  auto all = appSchemaCommands();
  if (args.empty()) return all;
  std::vector<commandSchema> selected;
  for (auto& c : all) {
    // For the words "pr merge", a one-word path is skipped here, while "pr merge" itself passes on
    // to the comparison.
    if (c.Path.size() < args.size()) continue;
    if (std::equal(args.begin(), args.end(), c.Path.begin())) selected.push_back(std::move(c));
  }
  if (selected.empty()) return fail("unknown schema path " + quote(join(args, " ")));
  return selected;
}

Status schemaAction(const Context&, const cli::Invocation& inv, const appDeps& deps) {
  auto commands = schemaCommandsForPath(inv.args());
  if (!commands) return writeFailure(deps, commands.error());
  schemaOutput out;
  // The envelope is filled directly because no repository context is involved.
  out.Envelope.OK = true;
  out.Name = "vorn";
  out.Usage = "ForgeJo client for agents";
  out.Commands = std::move(*commands);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
