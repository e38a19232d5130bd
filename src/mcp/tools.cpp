#include "mcp/tools.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "core/try.hpp"
#include "json/encoder.hpp"
#include "mcp/jsonrpc.hpp"

namespace vorn::mcp {

namespace {

using json::Value;

// The objects of an ObjectList argument, as its flag's item fields say.
itemsSchema itemsOf(const flagSpec& f) {
  itemsSchema items;
  for (const auto& field : f.itemFields) {
    items.Properties.emplace_back(field.name,
                                  fieldSchema{.Type = field.kind == fieldKind::Integer ? "integer" : "string",
                                              .Description = field.description,
                                              .Enum = field.values});
    if (field.required) items.Required.push_back(field.name);
  }
  return items;
}

// Only what every major model provider's function calling accepts: no
// additionalProperties (an unknown argument is still refused by the call)
// and no default (one provider's strict mode refuses it; the descriptions
// say each default).
objectSchema inputSchemaOf(const toolSpec& t) {
  objectSchema s;
  for (const auto& a : t.arguments) {
    propertySchema p{.Type = toolArgTypeName(a.kind), .Description = a.description, .Enum = a.values};
    if (a.kind == toolArgKind::ObjectList) p.Items = itemsOf(*a.flag);
    s.Properties.emplace_back(a.name, std::move(p));
    if (a.required) s.Required.push_back(a.name);
  }
  return s;
}

// Loose on purpose: every success document of the command conforms, and so
// does a dry run's, whose keys differ, and a failure's.
objectSchema outputSchemaOf(const commandSpec& row) {
  objectSchema s;
  for (const auto& field : row.successFields) {
    s.Properties.emplace_back(field, propertySchema{.Type = field == "ok" ? "boolean" : ""});
  }
  s.Required = {"ok"};
  return s;
}

// The hints follow the command's side effects: a command without any only
// reads; a create adds and may not be repeated harmlessly; a merge or a close
// changes what is there, and repeating it changes nothing more. A command
// that needs no forge stays in the checkout (a closed world).
toolAnnotations annotationsOf(const commandSpec& row) {
  toolAnnotations a;
  a.ReadOnlyHint = row.effects == sideEffect::None;
  if (!a.ReadOnlyHint) {
    a.DestructiveHint = row.effects != sideEffect::RemoteCreate;
    a.IdempotentHint = row.effects == sideEffect::RemoteMerge || row.effects == sideEffect::RemoteUpdate;
  }
  a.OpenWorldHint = row.network == networkUse::Forge;
  return a;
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

std::unexpected<Error> mustBe(const std::string& name, std::string_view what) {
  return fail("argument " + quoteName(name) + " must be " + std::string(what));
}

// The positional arguments that one argument of a call gives.
Result<std::vector<std::string>> positionals(const commandSpec& row, const std::string& name, const Value& v) {
  if (v.kind == Value::Kind::Unsigned) return std::vector<std::string>{std::to_string(v.unsignedValue)};
  if (v.kind == Value::Kind::Integer) return std::vector<std::string>{std::to_string(v.integer)};
  // A number that is not whole reaches the command's own check as written.
  if (v.kind == Value::Kind::Float) return std::vector<std::string>{v.text};
  if (v.kind != Value::Kind::String) return mustBe(name, "a string");
  if (row.positional.kind == positionalKind::Words) return words(v.text);
  const auto trimmed = trimSpace(v.text);
  if (trimmed.empty()) return std::vector<std::string>();
  return std::vector<std::string>{std::string(trimmed)};
}

Status readViewArgument(const toolArgument& a, const Value& v, viewArgs& view) {
  if (a.kind == toolArgKind::Integer) {
    const std::string what = "a whole number of at least " + std::to_string(a.least);
    std::int64_t n = 0;
    if (v.kind == Value::Kind::Unsigned && v.unsignedValue <= static_cast<std::uint64_t>(INT64_MAX)) {
      n = static_cast<std::int64_t>(v.unsignedValue);
    } else if (v.kind == Value::Kind::Integer) {
      n = v.integer;
    } else {
      return mustBe(a.name, what);
    }
    if (n < a.least) return mustBe(a.name, what);
    view.set(a.name, n);
    return ok();
  }
  if (v.kind != Value::Kind::String || (!a.values.empty() && std::ranges::find(a.values, v.text) == a.values.end())) {
    return a.values.empty() ? mustBe(a.name, "a string") : mustBe(a.name, "one of: " + join(a.values, ", "));
  }
  view.set(a.name, v.text);
  return ok();
}

}  // namespace

toolDefinition toolDefinitionOf(const toolSpec& t, std::string_view protocolVersion) {
  const bool structured = protocolVersion >= kStructuredSince;
  toolDefinition d{.Name = t.name, .Description = t.description(), .InputSchema = inputSchemaOf(t)};
  if (structured) {
    d.Title = t.title;
    d.OutputSchema = outputSchemaOf(*t.row);
  }
  if (protocolVersion >= kAnnotationsSince) {
    d.Annotations = annotationsOf(*t.row);
    // Before titles had their own field they were an annotation.
    if (!structured) d.Annotations->Title = t.title;
  }
  return d;
}

Result<toolInvocation> toolArguments(const toolSpec& t, const Value& arguments) {
  const commandSpec& row = *t.row;
  toolInvocation call;
  std::vector<std::string> given;
  std::vector<std::pair<std::string, std::string>> flags;

  for (const auto& [name, value] : arguments.members) {
    if (value.kind == Value::Kind::Null) continue;
    const auto a = std::ranges::find(t.arguments, name, &toolArgument::name);
    if (a == t.arguments.end()) return fail("unknown argument " + quoteName(name));
    switch (a->role) {
      case toolArgRole::Directory:
        if (value.kind != Value::Kind::String) return mustBe(name, "a string");
        if (value.text.empty()) return fail("directory must not be empty");
        if (value.text.find('\0') != std::string::npos) return fail("directory must not hold a NUL character");
        call.directory = value.text;
        break;
      case toolArgRole::View:
        TRY(readViewArgument(*a, value, call.view));
        break;
      case toolArgRole::Positional: {
        TRY_ASSIGN(auto more, positionals(row, name, value));
        given.insert(given.end(), more.begin(), more.end());
        break;
      }
      case toolArgRole::Flag:
        if (a->kind == toolArgKind::Boolean) {
          if (value.kind != Value::Kind::Bool) return mustBe(name, "a boolean");
          flags.emplace_back(name, value.boolean ? "true" : "false");
        } else if (a->kind == toolArgKind::ObjectList) {
          // The command reads the list from its JSON text, as from a file.
          if (value.kind != Value::Kind::Array) return mustBe(name, "an array of objects");
          flags.emplace_back(name, json::encodeCompact(value));
        } else if (a->kind == toolArgKind::Integer) {
          // The command checks the number as the command line gives it.
          if (value.kind == Value::Kind::Unsigned) {
            flags.emplace_back(name, std::to_string(value.unsignedValue));
          } else if (value.kind == Value::Kind::Integer) {
            flags.emplace_back(name, std::to_string(value.integer));
          } else if (value.kind == Value::Kind::Float || value.kind == Value::Kind::String) {
            flags.emplace_back(name, value.text);
          } else {
            return mustBe(name, "a whole number");
          }
        } else {
          if (value.kind != Value::Kind::String) return mustBe(name, "a string");
          flags.emplace_back(name, value.text);
        }
        break;
    }
  }
  if (row.view.check) TRY(row.view.check(call.view));

  call.given = cli::Invocation(nullptr, std::move(given));
  for (const auto& f : row.flags) {
    if (f.role == flagRole::Deadline) call.given.set(f.name, std::string(kToolTimeLimit));
  }
  for (auto& [name, value] : flags) call.given.set(name, std::move(value));
  for (const auto& f : row.flags) {
    if (f.toolDefault.empty() || call.given.isSet(f.name)) continue;
    const bool groupGiven = !f.exclusiveGroup.empty() && std::ranges::any_of(row.flags, [&](const flagSpec& g) {
      return g.exclusiveGroup == f.exclusiveGroup && call.given.isSet(g.name) && call.given.string(g.name) != "false";
    });
    if (!groupGiven) call.given.set(f.name, f.toolDefault);
  }
  return call;
}

bool nestsAtMost(const Value& v, std::size_t most) {
  if (v.kind != Value::Kind::Array && v.kind != Value::Kind::Object) return true;
  if (most == 0) return false;
  for (const auto& item : v.items) {
    if (!nestsAtMost(item, most - 1)) return false;
  }
  for (const auto& m : v.members) {
    if (!nestsAtMost(m.second, most - 1)) return false;
  }
  return true;
}

}  // namespace vorn::mcp
