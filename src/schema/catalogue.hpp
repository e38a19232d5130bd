#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/envelope.hpp"
#include "core/error.hpp"
#include "json/write.hpp"

namespace vorn {

// One positional argument of a command.
struct argSchema {
  std::string Name;
  std::string Usage;
  bool Required = false;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("usage", Usage);
    f("required", Required);
  }
};

// One flag of a command.
struct flagSchema {
  std::string Name;
  std::string Type;  // "string", "bool" or "duration"
  std::string Usage;
  bool Required = false;
  std::string Default;
  std::optional<std::vector<std::string>> AllowedValues;
  bool TakesFile = false;
  std::string MutuallyExclusiveGroup;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("type", Type);
    f("usage", Usage);
    f("required", Required);
    f.omitEmpty("default", Default);
    f("allowed_values", AllowedValues);
    f("takes_file", TakesFile);
    f.omitEmpty("mutually_exclusive_group", MutuallyExclusiveGroup);
  }
};

// The keys of a command's success output and the key of its error text.
struct outputSchema {
  std::vector<std::string> SuccessFields;
  std::string ErrorField;

  template <class F>
  void fields(F& f) {
    f("success_fields", SuccessFields);
    f("error_field", ErrorField);
  }
};

// One command of the catalogue.
struct commandSchema {
  std::vector<std::string> Path;
  std::string Usage;
  std::optional<std::vector<argSchema>> Args;
  std::optional<std::vector<flagSchema>> Flags;
  std::optional<std::vector<std::string>> Examples;
  outputSchema Output;
  std::string SideEffects;
  bool DryRun = false;
  bool RequiresRepoContext = false;
  std::string RequiresAuth;
  std::optional<std::vector<std::string>> AgentNotes;

  template <class F>
  void fields(F& f) {
    f("path", Path);
    f("usage", Usage);
    f("args", Args);
    f("flags", Flags);
    f("examples", Examples);
    f("output", Output);
    f("side_effects", SideEffects);
    f("dry_run", DryRun);
    f("requires_repo_context", RequiresRepoContext);
    f.omitEmpty("requires_auth", RequiresAuth);
    f("agent_notes", AgentNotes);
  }
};

// The document of `vorn schema`.
struct schemaOutput {
  contextOutput Envelope;
  std::int64_t SchemaVersion = 1;
  std::string Name;
  std::string Usage;
  std::vector<commandSchema> Commands;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("schema_version", SchemaVersion);
    f("name", Name);
    f("usage", Usage);
    f("commands", Commands);
  }
};

// One argument of a tool, as a host passes it.
struct toolArgSchema {
  std::string Name;
  std::string Type;  // "integer", "string", "boolean" or "array"
  std::string Description;
  bool Required = false;
  std::vector<std::string> AllowedValues;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("type", Type);
    f("description", Description);
    f("required", Required);
    f("allowed_values", AllowedValues);
  }
};

// One tool of a tool host's catalogue, described as a host calls it.
struct toolSchema {
  std::string Tool;
  std::vector<std::string> Path;
  std::string Usage;
  std::vector<toolArgSchema> Arguments;
  std::vector<json::RawJSON> Examples;  // tool calls: {"name": ..., "arguments": {...}}
  outputSchema Output;
  std::string SideEffects;
  bool DryRun = false;
  bool RequiresRepoContext = false;
  std::string RequiresAuth;
  std::vector<std::string> Notes;

  template <class F>
  void fields(F& f) {
    f("tool", Tool);
    f("path", Path);
    f("usage", Usage);
    f("arguments", Arguments);
    f("examples", Examples);
    f("output", Output);
    f("side_effects", SideEffects);
    f("dry_run", DryRun);
    f("requires_repo_context", RequiresRepoContext);
    f.omitEmpty("requires_auth", RequiresAuth);
    f("notes", Notes);
  }
};

// The document of `schema` asked by a tool host: the tools it offers.
struct toolSchemaOutput {
  contextOutput Envelope;
  std::int64_t SchemaVersion = 1;
  std::string Name;
  std::string Usage;
  std::vector<toolSchema> Commands;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("schema_version", SchemaVersion);
    f("name", Name);
    f("usage", Usage);
    f("commands", Commands);
  }
};

// The document of `schema`: the command catalogue, or, for a tool host, the
// tool catalogue.
struct schemaDocument {
  schemaOutput Catalogue;
  std::optional<toolSchemaOutput> Tools;

  template <class F>
  void fields(F& f) {
    if (Tools)
      Tools->fields(f);
    else
      Catalogue.fields(f);
  }
};

// Gives every unset list of the entries (args, flags, examples, agent notes,
// each flag's allowed values) an empty one, and returns the same list.
std::vector<commandSchema>& normalizeCommandSchemas(std::vector<commandSchema>& commands);

// The entries whose path begins with the given words (all entries for none),
// in their order; "unknown schema path %q" (the words joined by blanks) when
// none does.
Result<std::vector<commandSchema>> selectCommandSchemas(std::vector<commandSchema> all,
                                                        const std::vector<std::string>& words);

}  // namespace vorn
