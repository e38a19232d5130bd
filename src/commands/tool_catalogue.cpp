/*
 * Turns rows of the command table into tools that a host can call. For a row, toolSpecOf first
 * gathers positional, flag, view and directory arguments, then rewrites the row's example command
 * lines as JSON calls checked against those arguments. An example that can't be expressed as a
 * call is dropped without an error. The catalogue is built once, on first use, and then shared;
 * its tools point back into the command table, so the rows must stay in place while tools are in
 * use.
 */
#include "commands/tool_catalogue.hpp"

#include <algorithm>
#include <optional>

#include "core/text.hpp"

namespace vorn {

namespace {

// Arguments, exclusion notes and examples share this test, so a description or example doesn't
// mention a flag the tool lacks.
bool offered(const flagSpec& f) { return !f.readsStdin && !f.takesFile; }

std::string flagDescription(const commandSpec& row, const flagSpec& f) {
  std::string text = f.schemaText();
  if (f.kind == flagKind::Duration) text += " (a duration such as 90s, 10m or 1h30m)";
  // Some adapters drop an enum: the description names the values too.
  if (!f.allowedValues.empty() && text.find(join(f.allowedValues, ", ")) == std::string::npos) {
    // The search above wants the exact joined list: a text saying "a or b" still gets "; one of:
    // a, b" added.
    text += "; one of: " + join(f.allowedValues, ", ");
  }
  // Without this check, flags with no group would all match each other through their empty group
  // names.
  if (!f.exclusiveGroup.empty()) {
    std::vector<std::string> others;
    for (const auto& g : row.flags) {
      if (&g != &f && offered(g) && g.exclusiveGroup == f.exclusiveGroup) others.push_back(g.name);
    }
    // With a, b and c in one group, a's text ends "(not together with b or c)". A group whose
    // other flags are all withheld adds nothing.
    if (!others.empty()) text += " (not together with " + join(others, " or ") + ")";
  }
  if (f.kind == flagKind::Bool) {
    text += " (default: false)";
  } else if (f.role == flagRole::Deadline) {
    // The tool's own limit is shown here, even when the flag has a defaultValue.
    text += " (default: " + std::string(kToolTimeLimit) + ")";
  } else if (!f.defaultValue.empty()) {
    text += " (default: " + f.defaultValue + ")";
  }
  return text;
}

std::vector<toolArgument> argumentsOf(const commandSpec& row) {
  std::vector<toolArgument> args;
  args.reserve(row.args.size() + row.flags.size() + row.view.arguments.size() + 1);
  // The positional kind belongs to the whole row, so it decides the type of every entry in
  // row.args.
  const bool numbered =
      row.positional.kind == positionalKind::Number || row.positional.kind == positionalKind::OptionalNumber;
  for (const auto& a : row.args) {
    args.push_back({.name = a.Name,
                    .kind = numbered ? toolArgKind::Integer : toolArgKind::String,
                    .role = toolArgRole::Positional,
                    .description = a.Usage,
                    .required = a.Required});
  }
  for (const auto& f : row.flags) {
    if (!offered(f)) continue;
    // The flag pointer refers to an element of row.flags, so that vector must not change while the
    // argument is in use. Durations fall through to String.
    args.push_back({.name = f.name,
                    .kind = f.kind == flagKind::Bool         ? toolArgKind::Boolean
                            : f.kind == flagKind::Number     ? toolArgKind::Integer
                            : f.kind == flagKind::ObjectList ? toolArgKind::ObjectList
                                                             : toolArgKind::String,
                    .role = toolArgRole::Flag,
                    .description = flagDescription(row, f),
                    .values = f.allowedValues,
                    .required = f.required,
                    .flag = &f});
  }
  for (const auto& v : row.view.arguments) {
    std::string text = v.description;
    if (!v.values.empty() && text.find(join(v.values, ", ")) == std::string::npos) {
      text += "; one of: " + join(v.values, ", ");
    }
    args.push_back({.name = v.name,
                    .kind = v.kind == viewArgKind::Integer ? toolArgKind::Integer : toolArgKind::String,
                    .role = toolArgRole::View,
                    .description = std::move(text),
                    .values = v.values,
                    .least = v.least});
  }
  args.push_back({.name = std::string(kDirectoryArgument),
                  .kind = toolArgKind::String,
                  .role = toolArgRole::Directory,
                  .description = "the git checkout to work in; default: the server's working directory"});
  return args;
}

// The words of an example command line: split at blanks, with double- or
// single-quoted words; none for a line that pipes or expands variables,
// which no tool call can say.
std::optional<std::vector<std::string>> shellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Only characters outside quotes reach this test, because a quoted run is taken in one jump
    // below; a quoted "a|b" is accepted.
    if (c == '|' || c == '$' || c == '<' || c == '>') return std::nullopt;
    if (c == ' ') {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
      continue;
    }
    // Set before the quote is handled, so that "" still counts as a word, though an empty one.
    // Repeated blanks add no words.
    inWord = true;
    if (c != '"' && c != '\'') {
      word.push_back(c);
      continue;
    }
    // Quoted text joins the word around it: ab"c d" becomes the single word abc d. An unclosed
    // quote rejects the line.
    const std::size_t end = line.find(c, i + 1);
    if (end == std::string_view::npos) return std::nullopt;
    word.append(line.substr(i + 1, end - i - 1));
    i = end;
  }
  if (inWord) words.push_back(word);
  return words;
}

// A call of a tool, as an example shows it.
struct toolCall {
  std::string Name;
  json::OrderedObject<json::RawJSON> Arguments;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("arguments", Arguments);
  }
};

// An example command line of the row as the tool call that does the same;
// none when the line uses what no tool argument gives (a file, stdin).
std::optional<json::RawJSON> exampleCall(const toolSpec& tool, std::string_view example) {
  const commandSpec& row = *tool.row;
  auto words = shellWords(example);
  // The size test must come first, as it guards the index and the range compared after it. For the
  // path "pr wait", three words are needed and arguments start at index 3.
  if (!words || words->size() < row.path.size() + 1 || (*words)[0] != "vorn" ||
      !std::equal(row.path.begin(), row.path.end(), words->begin() + 1)) {
    return std::nullopt;
  }
  json::OrderedObject<json::RawJSON> args;
  std::vector<std::string> positionals;
  for (std::size_t i = row.path.size() + 1; i < words->size(); ++i) {
    const std::string& w = (*words)[i];
    if (!w.starts_with("--")) {
      positionals.push_back(w);
      continue;
    }
    const std::string name = w.substr(2);
    const auto flag = std::ranges::find(row.flags, name, &flagSpec::name);
    if (flag == row.flags.end() || !offered(*flag)) return std::nullopt;
    if (flag->kind == flagKind::Bool) {
      args.emplace_back(name, json::RawJSON{"true"});
      continue;
    }
    // Steps onto the flag's value, so the loop doesn't read it as a positional or another flag.
    if (++i == words->size()) return std::nullopt;
    std::string text;
    json::appendString(text, (*words)[i]);
    args.emplace_back(name, json::RawJSON{std::move(text)});
  }
  if (!positionals.empty()) {
    if (row.args.empty()) return std::nullopt;
    const std::string value = join(positionals, " ");
    std::string text;
    // The front argument is the positional one, since argumentsOf puts those first and row.args
    // isn't empty here. A lone 12 is then written as a bare number, while several words become one
    // string.
    if (positionals.size() == 1 && allDigits(value) && tool.arguments.front().kind == toolArgKind::Integer) {
      text = value;
    } else {
      json::appendString(text, value);
    }
    // Put in front so that the positional leads the call wherever it stood on the line.
    args.insert(args.begin(), {row.args.front().Name, json::RawJSON{std::move(text)}});
  }
  return json::RawJSON{json::encodeCompact(toolCall{tool.name, std::move(args)})};
}

std::vector<toolSpec> buildCatalogue() {
  std::vector<toolSpec> tools;
  for (const auto& row : commandTable()) {
    if (row.tool == toolOffer::Offered) tools.push_back(toolSpecOf(row));
  }
  return tools;
}

}  // namespace

toolSpec toolSpecOf(const commandSpec& row) {
  toolSpec t{.name = join(row.path, "_"),
             .title = "vorn " + row.displayName(),
             .row = &row,
             .arguments = argumentsOf(row),
             .notes = row.toolNotes.empty() ? row.agentNotes : row.toolNotes};
  // Runs after the initializer because exampleCall reads the tool's name and arguments.
  for (const auto& example : row.examples) {
    if (auto call = exampleCall(t, example)) t.examples.push_back(std::move(*call));
  }
  return t;
}

const char* toolArgTypeName(toolArgKind kind) {
  switch (kind) {
    case toolArgKind::Integer:
      return "integer";
    case toolArgKind::String:
      return "string";
    case toolArgKind::Boolean:
      return "boolean";
    case toolArgKind::ObjectList:
      return "array";
  }
  return "string";
}

std::string toolSpec::description() const {
  std::string text = row->schemaText();
  for (const auto& note : notes) text += "\n" + note;
  return text;
}

// A local credential change counts as a write too, so read-only front ends don't get such a tool.
bool toolSpec::writes() const { return row->effects != sideEffect::None; }

const std::vector<toolSpec>& toolCatalogue() {
  static const std::vector<toolSpec> tools = buildCatalogue();
  return tools;
}

// The result points into the given vector and is valid only as long as that vector is.
const toolSpec* findTool(std::string_view name, const std::vector<toolSpec>& tools) {
  for (const auto& t : tools) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace vorn
