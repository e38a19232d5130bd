#pragma once

#include <string>
#include <vector>

#include "commands/action.hpp"
#include "schema/catalogue.hpp"
#include "view/view.hpp"

namespace vorn {

// What a flag takes. A duration or a number is a string on the command line,
// parsed and checked before the action runs; a number must be above zero.
enum class flagKind {
  String,
  Bool,
  Duration,
  Number,
  // A list of objects with the fields `itemFields` names, as JSON text: a
  // tool host passes it as an array (the command line reads such a list
  // from a file or standard input by flags of its own).
  ObjectList,
};

// What a field of the objects of an ObjectList flag takes.
enum class fieldKind { String, Integer };

// One field of the objects of an ObjectList flag.
struct objectFieldSpec {
  std::string name;
  fieldKind kind = fieldKind::String;
  std::string description;
  std::vector<std::string> values;  // a text's allowed values
  bool required = false;
};

// Which front ends offer a flag.
enum class flagOffer {
  Everywhere,
  ToolsOnly,  // a tool host's argument only: the command line and its schema leave it out
};

// What a flag is for, where the binder must know it.
enum class flagRole {
  Plain,
  DryRun,    // prints the request instead of sending it
  Deadline,  // a duration that bounds the whole run, from its start
};

// One flag of a command, as the command line, the schema and the argument
// checks know it.
struct flagSpec {
  std::string name;
  flagKind kind = flagKind::String;
  std::string usage;        // the command line's text
  std::string schemaUsage;  // the schema's text, when it differs from usage
  std::string defaultValue;
  std::vector<std::string> allowedValues;
  std::string valueNoun;       // what a value is, for "unsupported <noun> %q" ("merge method")
  bool trimmed = false;        // surrounding white space is removed from the value
  bool takesFile = false;      // the value is a file path
  bool required = false;       // a blank value fails with "--<name> is required"
  std::string exclusiveGroup;  // at most one flag of a group may be given
  bool readsStdin = false;     // given, the command reads its standard input
  flagRole role = flagRole::Plain;
  std::vector<objectFieldSpec> itemFields;  // ObjectList: the fields of its objects
  flagOffer offer = flagOffer::Everywhere;
  // The value a tool host's call gets when it gives neither this flag nor
  // another of its group: a list tool reads the forge's first page by its
  // number, so that its document says whether the forge has more.
  std::string toolDefault;

  // The schema's text: schemaUsage, else usage.
  const std::string& schemaText() const { return schemaUsage.empty() ? usage : schemaUsage; }
};

// The positional arguments a command takes.
enum class positionalKind {
  Ignored,         // any, unread
  None,            // "<command> does not accept positional arguments"
  Number,          // exactly one positive number
  OptionalNumber,  // at most one positive number
  OptionalText,    // at most one word
  Words,           // any number of words
};

// Which of a command's checks come first when a run breaks both kinds of rule.
enum class checkOrder { PositionalFirst, FlagsFirst };

struct positionalSpec {
  positionalKind kind = positionalKind::Ignored;
  const char* noun = "";  // "issue number", "pull request number", "server argument"
  checkOrder order = checkOrder::PositionalFirst;
};

// What a command changes; the schema's words are sideEffectsText's.
enum class sideEffect { None, LocalAuthWrite, RemoteCreate, RemoteMerge, RemoteUpdate };

// Whether a command sends the stored token; the schema's words are authNeedText's.
enum class authNeed { None, OptionalToken, TokenRequired };

// Whether the binder resolves the repository context before the action runs.
enum class repoUse {
  None,
  Resolved,  // from git, before the arguments are checked; its error comes first
  ByAction,  // the action resolves it when it needs it (auth token without a server)
};

// Whether a command talks to the forge (and so needs the HTTP library).
enum class networkUse { None, Forge };

// Whether vorn-mcp offers a command as a tool.
enum class toolOffer { Offered, Withheld };

// Whether the current-branch query starts beside the remote query, for a
// command that selects a pull request by branch when no number is given.
enum class branchQuery { OnDemand, StartedEarly };

// What the docs say of one key of a command's document: when it is left
// out, or what an agent must know to read it.
struct keyNote {
  std::string key;
  std::string note;
};

// One command: everything the command line, the schema and any other
// front end know of it, and its action. The schema's texts are fixed text,
// not derived from the output records.
struct commandSpec {
  std::vector<std::string> path;  // the words below the program's name
  std::string usage;              // the command line's one-line text
  std::string schemaUsage;        // the schema's one-line text, when it differs
  std::string argsUsage;          // "<number>", "[number]", "[command path]" or ""
  positionalSpec positional;
  std::vector<argSchema> args;  // the positional arguments, described
  std::vector<flagSpec> flags;
  std::vector<std::string> requiredGroups;  // exclusive groups of which one flag must be given
  std::vector<std::string> examples;
  std::vector<std::string> successFields;
  // Notes on keys of the document, for the man page's and the agents'
  // guide's key lists: every key the record leaves out when empty has one,
  // but the envelope's, which a success always fills.
  std::vector<keyNote> keyNotes;
  sideEffect effects = sideEffect::None;
  repoUse repo = repoUse::None;
  authNeed auth = authNeed::None;
  networkUse network = networkUse::None;
  toolOffer tool = toolOffer::Offered;
  branchQuery branch = branchQuery::OnDemand;
  std::vector<std::string> agentNotes;
  // The notes of the command as a tool, where the agent notes speak of flags
  // or command lines; empty: the agent notes serve both.
  std::vector<std::string> toolNotes;
  // How a front end that bounds a result's size shows a large document: a
  // row whose document holds a list names a view for it.
  viewSpec view;
  boundAction action;

  // The words of the path joined by blanks ("pr merge"), as messages name it.
  std::string displayName() const;
  // True when the command takes a dry-run flag.
  bool hasDryRun() const;
  // The schema's one-line text: schemaUsage, else usage.
  const std::string& schemaText() const { return schemaUsage.empty() ? usage : schemaUsage; }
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

// The row of the command with this path; nullptr when there is none.
const commandSpec* findCommand(const std::vector<std::string>& path);

// The groups, in the order of the tree.
const std::vector<groupSpec>& commandGroups();

// The schema entry of a command, built from its row.
commandSchema schemaOf(const commandSpec& row);

// The schema's words: "none", "local_auth_write", "remote_create",
// "remote_merge", "remote_update"; "", "optional_token", "token_required".
const char* sideEffectsText(sideEffect effects);
const char* authNeedText(authNeed auth);

}  // namespace vorn
