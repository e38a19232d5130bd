#pragma once

#include <string>
#include <vector>

#include "app/output.hpp"
#include "schema/catalogue.hpp"

namespace vorn {

// What a flag takes, as the schema types it. A duration is a string on the
// command line; the action parses it.
enum class flagKind { String, Bool, Duration };

// One flag of a command, as both the command line and the schema know it.
struct flagSpec {
  std::string name;
  flagKind kind = flagKind::String;
  std::string usage;        // the command line's text
  std::string schemaUsage;  // the schema's text, when it differs from usage
  std::string defaultValue;
  std::vector<std::string> allowedValues;
  bool takesFile = false;       // the value is a file path
  bool required = false;        // the schema marks it as one that must be given
  std::string exclusiveGroup;   // flags of one group are not to be given together
  bool readsStdin = false;      // given, the command reads its standard input
};

// One command: everything the command line, the schema and any other
// front end know of it, and its action. The schema's texts are fixed text,
// not derived from the output records.
struct commandSpec {
  std::vector<std::string> path;  // the words below the program's name
  std::string usage;              // the command line's one-line text
  std::string schemaUsage;        // the schema's one-line text, when it differs
  std::string argsUsage;          // "<number>", "[number]", "[command path]" or ""
  std::vector<argSchema> args;    // the positional arguments, described
  std::vector<flagSpec> flags;
  std::vector<std::string> examples;
  std::vector<std::string> successFields;
  std::string sideEffects;  // "none", "local_auth_write", "remote_create", "remote_merge", "remote_update"
  bool requiresRepoContext = false;
  std::string requiresAuth;  // "", "optional_token" or "token_required"
  std::vector<std::string> agentNotes;
  actionFunc action = nullptr;

  // True when the command takes --dry-run.
  bool hasDryRun() const;
};

// A group of commands ("auth", "issue", "pr") and its one-line text.
struct groupSpec {
  std::string name;
  std::string usage;
};

// The program's one-line description, shared by the root command and the schema.
inline constexpr const char* kProgramUsage = "ForgeJo client for agents";

// Every leaf command, in the order the schema lists them.
const std::vector<commandSpec>& commandTable();

// The groups, in the order of the tree.
const std::vector<groupSpec>& commandGroups();

// The schema entry of a command, built from its row.
commandSchema schemaOf(const commandSpec& row);

}  // namespace vorn
