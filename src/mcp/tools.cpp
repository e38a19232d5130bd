#include "mcp/tools.hpp"

#include <algorithm>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

namespace vorn::mcp {

namespace {

using json::Encoder;
using json::Value;

std::string toolName(const commandSpec& row) { return join(row.path, "_"); }

// The flags a call can give. A flag that makes the command read standard
// input is left out: the server's standard input is the protocol's stream.
// So is one that reads a file by its path: the host reads its files itself
// and passes the text, and no call can make the server read a file the
// model names (the token store, a device, a pipe).
std::vector<const flagSpec*> offeredFlags(const commandSpec& row) {
  std::vector<const flagSpec*> flags;
  for (const auto& f : row.flags) {
    if (!f.readsStdin && !f.takesFile) flags.push_back(&f);
  }
  return flags;
}

std::string flagDescription(const commandSpec& row, const flagSpec& f) {
  std::string text = f.schemaUsage.empty() ? f.usage : f.schemaUsage;
  if (f.kind == flagKind::Duration) text += " (a duration such as 90s, 10m or 1h30m)";
  // Some adapters drop an enum: the description names the values too.
  if (!f.allowedValues.empty() && text.find(join(f.allowedValues, ", ")) == std::string::npos) {
    text += "; one of: " + join(f.allowedValues, ", ");
  }
  if (!f.exclusiveGroup.empty()) {
    std::vector<std::string> others;
    for (const auto* g : offeredFlags(row)) {
      if (g != &f && g->exclusiveGroup == f.exclusiveGroup) others.push_back(g->name);
    }
    if (!others.empty()) text += " (not together with " + join(others, " or ") + ")";
  }
  return text;
}

void encodeInputSchema(Encoder& e, const commandSpec& row) {
  std::vector<std::string> required;
  e.beginObject();
  e.key("type");
  e.string("object");
  e.key("properties");
  e.beginObject();
  const bool numbered =
      row.positional.kind == positionalKind::Number || row.positional.kind == positionalKind::OptionalNumber;
  for (const auto& a : row.args) {
    e.key(a.Name);
    e.beginObject();
    e.key("type");
    e.string(numbered ? "integer" : "string");
    e.key("description");
    e.string(a.Usage);
    e.endObject();
    if (a.Required) required.push_back(a.Name);
  }
  for (const auto* f : offeredFlags(row)) {
    e.key(f->name);
    e.beginObject();
    e.key("type");
    e.string(f->kind == flagKind::Bool ? "boolean" : "string");
    e.key("description");
    e.string(flagDescription(row, *f));
    if (!f->allowedValues.empty()) {
      e.key("enum");
      e.beginArray();
      for (const auto& v : f->allowedValues) e.string(v);
      e.endArray();
    }
    if (f->kind == flagKind::Bool) {
      e.key("default");
      e.boolean(false);
    } else if (f->role == flagRole::Deadline) {
      e.key("default");
      e.string(kToolTimeLimit);
    } else if (!f->defaultValue.empty()) {
      e.key("default");
      e.string(f->defaultValue);
    }
    e.endObject();
    if (f->required) required.push_back(f->name);
  }
  for (const auto& v : viewArgumentsOf(toolName(row))) {
    e.key(v.name);
    e.beginObject();
    e.key("type");
    e.string(v.type);
    e.key("description");
    e.string(v.description);
    if (!v.values.empty()) {
      e.key("enum");
      e.beginArray();
      for (const auto& value : v.values) e.string(value);
      e.endArray();
    }
    e.endObject();
  }
  e.key(kDirectoryArgument);
  e.beginObject();
  e.key("type");
  e.string("string");
  e.key("description");
  e.string("the git checkout to work in; default: the server's working directory");
  e.endObject();
  e.endObject();
  // Only what every major model provider's function calling accepts: no
  // additionalProperties (an unknown argument is still refused by the call).
  if (!required.empty()) {
    e.key("required");
    e.beginArray();
    for (const auto& name : required) e.string(name);
    e.endArray();
  }
  e.endObject();
}

// Loose on purpose: every success document of the command conforms, and so
// does a dry run's, whose keys differ.
void encodeOutputSchema(Encoder& e, const commandSpec& row) {
  e.beginObject();
  e.key("type");
  e.string("object");
  e.key("properties");
  e.beginObject();
  for (const auto& field : row.successFields) {
    e.key(field);
    e.beginObject();
    if (field == "ok") {
      e.key("type");
      e.string("boolean");
    }
    e.endObject();
  }
  e.endObject();
  e.key("required");
  e.beginArray();
  e.string("ok");
  e.endArray();
  e.endObject();
}

// The hints follow the command's side effects: a command without any only
// reads; a create adds and may not be repeated harmlessly; a merge or a close
// changes what is there, and repeating it changes nothing more. A command
// that needs no forge stays in the checkout (a closed world).
void encodeAnnotations(Encoder& e, const commandSpec& row, const std::string* title) {
  e.beginObject();
  if (title != nullptr) {
    e.key("title");
    e.string(*title);
  }
  const bool readOnly = row.effects == sideEffect::None;
  e.key("readOnlyHint");
  e.boolean(readOnly);
  if (!readOnly) {
    const bool creates = row.effects == sideEffect::RemoteCreate;
    e.key("destructiveHint");
    e.boolean(!creates);
    e.key("idempotentHint");
    e.boolean(row.effects == sideEffect::RemoteMerge || row.effects == sideEffect::RemoteUpdate);
  }
  e.key("openWorldHint");
  e.boolean(row.network == networkUse::Forge);
  e.endObject();
}

std::string description(const commandSpec& row) {
  std::string text = row.schemaUsage.empty() ? row.usage : row.schemaUsage;
  for (const auto& note : row.toolNotes.empty() ? row.agentNotes : row.toolNotes) text += "\n" + note;
  return text;
}

std::vector<tool> buildCatalogue() {
  std::vector<tool> tools;
  for (const auto& row : commandTable()) {
    if (row.tool == toolOffer::Withheld) continue;
    tools.push_back({toolName(row), &row});
  }
  return tools;
}

// The words of a text: split at white space.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;  // of the word being read, when inWord
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = decodeRune(text, i);
    const bool space = isSpace(d.rune);
    if (space && inWord) out.emplace_back(text.substr(start, i - start));
    if (!space && !inWord) start = i;
    inWord = !space;
    i += static_cast<std::size_t>(d.size);
  }
  if (inWord) out.emplace_back(text.substr(start));
  return out;
}

// The positional arguments that one argument of a call gives.
Result<std::vector<std::string>> positionals(const commandSpec& row, const std::string& name, const Value& v) {
  if (v.kind == Value::Kind::Unsigned) return std::vector<std::string>{std::to_string(v.unsignedValue)};
  if (v.kind == Value::Kind::Integer) return std::vector<std::string>{std::to_string(v.integer)};
  // A number that is not whole reaches the command's own check as written.
  if (v.kind == Value::Kind::Float) return std::vector<std::string>{v.text};
  if (v.kind != Value::Kind::String) return fail("argument " + quote(name) + " must be a string");
  if (row.positional.kind == positionalKind::Words) return words(v.text);
  const auto trimmed = trimSpace(v.text);
  if (trimmed.empty()) return std::vector<std::string>();
  return std::vector<std::string>{std::string(trimmed)};
}

}  // namespace

const std::vector<tool>& toolCatalogue() {
  static const std::vector<tool> tools = buildCatalogue();
  return tools;
}

const tool* findTool(std::string_view name) {
  for (const auto& t : toolCatalogue()) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

void encodeTool(Encoder& e, const tool& t, std::string_view protocolVersion) {
  const bool structured = protocolVersion >= kStructuredSince;
  const std::string title = "vorn " + join(t.command->path, " ");
  e.beginObject();
  e.key("name");
  e.string(t.name);
  if (structured) {
    e.key("title");
    e.string(title);
  }
  e.key("description");
  e.string(description(*t.command));
  e.key("inputSchema");
  encodeInputSchema(e, *t.command);
  if (structured) {
    e.key("outputSchema");
    encodeOutputSchema(e, *t.command);
  }
  if (protocolVersion >= kAnnotationsSince) {
    e.key("annotations");
    // Before titles had their own field they were an annotation.
    encodeAnnotations(e, *t.command, structured ? nullptr : &title);
  }
  e.endObject();
}

Result<toolInvocation> toolArguments(const tool& t, const Value& arguments) {
  const commandSpec& row = *t.command;
  toolInvocation call;
  std::vector<std::string> given;
  std::vector<std::pair<std::string, std::string>> flags;
  const auto offered = offeredFlags(row);

  for (const auto& [name, value] : arguments.members) {
    if (value.kind == Value::Kind::Null) continue;
    if (name == kDirectoryArgument) {
      if (value.kind != Value::Kind::String) return fail("argument " + quote(name) + " must be a string");
      if (value.text.empty()) return fail("directory must not be empty");
      if (value.text.find('\0') != std::string::npos) return fail("directory must not hold a NUL character");
      call.directory = value.text;
      continue;
    }
    TRY_ASSIGN(const bool viewArgument, readViewArgument(t.name, name, value, call.view));
    if (viewArgument) continue;
    if (std::ranges::find(row.args, name, &argSchema::Name) != row.args.end()) {
      TRY_ASSIGN(auto more, positionals(row, name, value));
      given.insert(given.end(), more.begin(), more.end());
      continue;
    }
    auto flag = std::ranges::find_if(offered, [&](const flagSpec* f) { return f->name == name; });
    if (flag == offered.end()) return fail("unknown argument " + quote(name));
    if ((*flag)->kind == flagKind::Bool) {
      if (value.kind != Value::Kind::Bool) return fail("argument " + quote(name) + " must be a boolean");
      flags.emplace_back(name, value.boolean ? "true" : "false");
    } else {
      if (value.kind != Value::Kind::String) return fail("argument " + quote(name) + " must be a string");
      flags.emplace_back(name, value.text);
    }
  }

  call.given = cli::Invocation(nullptr, std::move(given));
  for (const auto& f : row.flags) {
    if (f.role == flagRole::Deadline) call.given.set(f.name, std::string(kToolTimeLimit));
  }
  for (auto& [name, value] : flags) call.given.set(name, std::move(value));
  return call;
}

}  // namespace vorn::mcp
