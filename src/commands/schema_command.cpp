/*
 * Answers the `schema` command from one of two lists, chosen by the front end that asks. The
 * command line gets descriptions built from the command table and selected by path; other front
 * ends get the tools offered to them, selected by tool name or path. Both branches of schemaAction
 * fill the same document type, each in its own part, and a selection error leaves before the rest
 * is filled.
 */
#include "commands/schema_command.hpp"

#include <algorithm>

#include "commands/table.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

// The row pointer is followed without a test, so a tool must have its row set. Effects, dry run
// and access needs come from that row; the name, examples, arguments and notes are the tool's own.
toolSchema toolSchemaOf(const toolSpec& t) {
  const commandSpec& row = *t.row;
  toolSchema s{.Tool = t.name,
               .Path = row.path,
               .Usage = row.schemaText(),
               .Examples = t.examples,
               .Output = {.SuccessFields = row.successFields, .ErrorField = "error"},
               .SideEffects = sideEffectsText(row.effects),
               .DryRun = row.hasDryRun(),
               .RequiresRepoContext = row.repo != repoUse::None,
               .RequiresAuth = authNeedText(row.auth),
               .Notes = t.notes};
  for (const auto& a : t.arguments) {
    s.Arguments.push_back({.Name = a.name,
                           .Type = toolArgTypeName(a.kind),
                           .Description = a.description,
                           .Required = a.required,
                           .AllowedValues = a.values});
  }
  return s;
}

// The tools a host is offered whose name is the one word given, or whose
// command path begins with the words given (all for none).
Result<std::vector<toolSchema>> toolSchemasFor(const std::vector<std::string>& words, frontEnd front) {
  std::vector<toolSchema> selected;
  for (const auto& t : toolCatalogue()) {
    // Skipping comes before matching, so asking for a tool that this host is not offered gives the
    // same "unknown schema path" as a name that does not exist.
    if (!t.offeredTo(front)) continue;
    const bool named = words.size() == 1 && words.front() == t.name;
    // The size test must come first, because std::equal reads as many path words as there are
    // words given. {"pr"} matches each offered tool under pr, and no words at all match every
    // path.
    const bool onPath =
        words.size() <= t.row->path.size() && std::equal(words.begin(), words.end(), t.row->path.begin());
    if (named || onPath) selected.push_back(toolSchemaOf(t));
  }
  if (selected.empty()) return fail("unknown schema path " + quote(join(words, " ")));
  return selected;
}

}  // namespace

std::vector<commandSchema> appSchemaCommands() {
  std::vector<commandSchema> all;
  for (const auto& row : commandTable()) all.push_back(schemaOf(row));
  return normalizeCommandSchemas(all);
}

Result<std::vector<commandSchema>> schemaCommandsForPath(const std::vector<std::string>& args) {
  return selectCommandSchemas(appSchemaCommands(), args);
}

Result<schemaDocument> schemaAction(const schemaInput& in, const appDeps& deps) {
  schemaDocument doc;
  if (deps.front != frontEnd::CommandLine) {
    // emplace makes Tools present in the document, and out refers to the object inside it, so the
    // assignments below fill doc itself.
    toolSchemaOutput& out = doc.Tools.emplace();
    TRY_ASSIGN(out.Commands, toolSchemasFor(in.Path, deps.front));
    out.Envelope.OK = true;
    out.Name = "vorn-mcp";
    out.Usage = kProgramUsage;
    return doc;
  }
  schemaOutput& out = doc.Catalogue;
  TRY_ASSIGN(out.Commands, schemaCommandsForPath(in.Path));
  out.Envelope.OK = true;
  out.Name = "vorn";
  out.Usage = kProgramUsage;
  return doc;
}

}  // namespace vorn
