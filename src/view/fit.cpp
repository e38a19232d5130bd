#include "view/fit.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "app/envelope.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/encoder.hpp"
#include "json/value.hpp"

namespace vorn {

namespace {

using json::Value;

// A text is cut shorter than this only when nothing longer is left to cut.
constexpr std::size_t kShortestCut = 256;

// The characters that one character of a text takes in a JSON string.
std::size_t escapedSize(std::string_view text, std::size_t i, const DecodedRune& d) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 2;
    if (c < 0x20 || c == '<' || c == '>' || c == '&') return 6;
    return 1;
  }
  if (d.size == 1 || d.rune == 0x2028 || d.rune == 0x2029) return 6;  // \ufffd, \u2028, \u2029
  return d.rune > 0xFFFF ? 2 : 1;
}

// The bytes of the longest start of `text` (whole characters) that a JSON
// string writes in at most `chars` characters, quotes left out.
std::size_t escapedPrefix(std::string_view text, std::size_t chars) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedRune d = decodeRune(text, i);
    used += escapedSize(text, i, d);
    if (used > chars) break;
    i += static_cast<std::size_t>(d.size);
  }
  return i;
}

// The characters that a JSON string writes `text` in, quotes left out.
std::size_t escapedLength(std::string_view text) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune d = decodeRune(text, i);
    used += escapedSize(text, i, d);
    i += static_cast<std::size_t>(d.size);
  }
  return used;
}

// The top-level list under the view's key, as much of the range asked for
// as fits.
std::string listFit(const commandOutput& doc, const viewSpec& view, const viewArgs& args, std::size_t budget) {
  json::MarkedList marks = doc.compactMarked(view.listKey);
  if (!marks.found || (args.empty() && !view.pages && characterCount(marks.text) <= budget)) {
    return std::move(marks.text);
  }
  const std::string_view text = marks.text;
  const std::string_view head = text.substr(0, marks.open + 1);
  const std::string_view tail = text.substr(marks.close);
  const std::size_t total = marks.items.size();
  const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(args.number("start").value_or(0)), total);
  const std::optional<std::int64_t> count = args.number("count");

  const std::size_t room = saturatingLess(budget, characterCount(head) + characterCount(tail) + kCutRoom);
  std::size_t shown = 0;
  std::size_t used = 0;
  bool full = false;
  for (; from + shown < total && (!count || shown < static_cast<std::size_t>(*count)); ++shown) {
    const auto [begin, end] = marks.items[from + shown];
    const std::size_t size = characterCount(text.substr(begin, end - begin)) + (shown > 0 ? 1 : 0);
    // The first item is always sent: a view that cuts its texts beats none.
    if (shown > 0 && used + size > room) {
      full = true;
      break;
    }
    used += size;
  }

  std::string body(head);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) body.push_back(',');
    const auto [begin, end] = marks.items[from + i];
    body.append(text.substr(begin, end - begin));
  }
  body.append(tail);

  // A page of the forge's list says which page it is and whether the forge
  // has more: a count of a page is never the size of the list.
  std::optional<std::int64_t> page;
  bool forgeHasMore = false;
  std::string held = " in this result";
  if (view.pages) {
    auto around = json::parse(std::string(head) + std::string(tail), json::ParseMode::WholeInput);
    const Value* p = around ? json::member(&*around, view.pages->pageKey) : nullptr;
    const Value* more = around ? json::member(&*around, view.pages->hasMoreKey) : nullptr;
    const Value* all = around ? json::member(&*around, view.pages->totalKey) : nullptr;
    if (p != nullptr && p->kind == Value::Kind::Unsigned) page = static_cast<std::int64_t>(p->unsignedValue);
    forgeHasMore = more != nullptr && more->kind == Value::Kind::Bool && more->boolean;
    if (page) {
      held = " the forge returned on page " + std::to_string(*page);
      if (all != nullptr && all->kind == Value::Kind::Unsigned) {
        held += " (its list holds " + std::to_string(all->unsignedValue) + ")";
      }
    }
  }
  const bool more = from + shown < total;
  if (from == 0 && shown == total && !forgeHasMore) return body;

  resultCutOutput cut = cutOf(budget, "");
  const std::string of = " of the " + std::to_string(total) + held + " (start counts from 0)";
  if (shown == 0) {
    cut.Note = "shown: no " + view.noun + ": start " + std::to_string(from) + " is past the last" + of;
  } else {
    cut.Note = "shown: " + view.noun + " " + std::to_string(from) + " to " + std::to_string(from + shown - 1) + of;
  }
  if (more) {
    cut.Note +=
        full ? "; the rest did not fit: call again with the arguments in next" : "; more with the arguments in next";
    if (page) cut.Next.emplace_back(view.pages->pageArgument, nextValue(*page));
    cut.Next.emplace_back("start", nextValue(static_cast<std::int64_t>(from + shown)));
    if (count) cut.Next.emplace_back("count", nextValue(*count));
  } else if (forgeHasMore && page) {
    cut.Note += "; the forge has more: call with the arguments in next for its next page";
    cut.Next.emplace_back(view.pages->pageArgument, nextValue(*page + 1));
  }
  return withCut(std::move(body), cut);
}

// The longest text of a value, and where it is.
struct longestText {
  std::string* text = nullptr;
  std::string path;
};

void findLongest(Value& v, const std::string& path, longestText& best) {
  switch (v.kind) {
    case Value::Kind::String:
      if (best.text == nullptr || v.text.size() > best.text->size()) best = {&v.text, path};
      break;
    case Value::Kind::Array:
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        findLongest(v.items[i], path + "[" + std::to_string(i) + "]", best);
      }
      break;
    case Value::Kind::Object:
      for (auto& m : v.members) findLongest(m.second, path.empty() ? m.first : path + "." + m.first, best);
      break;
    default:
      break;
  }
}

// The longest list of a value that still has items.
Value* findLongestList(Value& v) {
  Value* best = v.kind == Value::Kind::Array && !v.items.empty() ? &v : nullptr;
  auto consider = [&](Value& child) {
    if (Value* found = findLongestList(child);
        found != nullptr && (best == nullptr || found->items.size() > best->items.size())) {
      best = found;
    }
  };
  for (auto& item : v.items) consider(item);
  for (auto& m : v.members) consider(m.second);
  return best;
}

// Cuts the longest text by `excess` characters as written, keeping its
// start, but not below `shortest` bytes; false when no text is longer.
bool cutLongestText(Value& doc, std::size_t excess, std::size_t shortest, std::vector<std::string>& cuts) {
  longestText l;
  findLongest(doc, "", l);
  if (l.text == nullptr || l.text->size() <= shortest) return false;
  const std::size_t before = l.text->size();
  const std::size_t keep = escapedPrefix(*l.text, saturatingLess(escapedLength(*l.text), excess));
  l.text->resize(std::max(std::min(shortest, before), keep));
  cuts.push_back(l.path + " keeps its first " + std::to_string(l.text->size()) + " of " + std::to_string(before) +
                 " bytes");
  return true;
}

// Halves the longest list, keeping its first items; false when none has any.
bool halveLongestList(Value& doc, std::vector<std::string>& cuts) {
  Value* list = findLongestList(doc);
  if (list == nullptr) return false;
  const std::size_t before = list->items.size();
  list->items.resize(before / 2);
  cuts.push_back("a list of " + std::to_string(before) + " items keeps its first " + std::to_string(before / 2));
  return true;
}

// The first cuts, and how many more: the note stays short.
std::string joinCuts(const std::vector<std::string>& cuts) {
  std::string out;
  for (std::size_t i = 0; i < cuts.size() && i < 3; ++i) out += (out.empty() ? "" : "; ") + cuts[i];
  if (cuts.size() > 3) out += "; and " + std::to_string(cuts.size() - 3) + " more";
  return out;
}

// The last resort for a document still over the budget: its longest texts
// are cut (keeping their start), down to a few hundred bytes each, then
// shorter still, then its longest lists halved, until it fits with its
// note. What was cut is added to the note of its "result_cut".
std::string cutToFit(std::string text, std::size_t budget) {
  auto parsed = json::parse(text, json::ParseMode::WholeInput);
  std::string().swap(text);
  Value doc = parsed && parsed->kind == Value::Kind::Object ? std::move(*parsed) : Value{.kind = Value::Kind::Object};
  std::optional<Value> cut;
  if (Value* c = json::member(&doc, "result_cut"); c != nullptr) {
    cut = std::move(*c);
    std::erase_if(doc.members, [](const json::Member& m) { return m.first == "result_cut"; });
  }
  const std::size_t target = saturatingLess(budget, kCutRoom);
  std::vector<std::string> cuts;
  for (std::size_t size = characterCount(json::encodeCompact(doc)); size > target;
       size = characterCount(json::encodeCompact(doc))) {
    const std::size_t excess = size - target;
    if (!cutLongestText(doc, excess, kShortestCut, cuts) && !cutLongestText(doc, excess, 0, cuts) &&
        !halveLongestList(doc, cuts)) {
      break;
    }
  }

  const std::string said = "cut to fit the budget: " + joinCuts(cuts);
  if (!cut) {
    cut = Value{.kind = Value::Kind::Object};
    cut->members.push_back({"budget_characters", Value{.kind = Value::Kind::Unsigned, .unsignedValue = budget}});
    cut->members.push_back({"note", Value{.kind = Value::Kind::String, .text = said}});
  } else if (Value* note = json::member(&*cut, "note"); note != nullptr && note->kind == Value::Kind::String) {
    note->text += "; " + said;
  }
  doc.members.push_back({"result_cut", std::move(*cut)});
  std::string out = json::encodeCompact(doc);
  if (characterCount(out) <= budget) return out;

  // Nothing more to cut (a document of a great many keys): what is left is
  // the envelope's verdict and the reason.
  const Value* ok = json::member(&doc, "ok");
  resultCutOutput last;
  last.BudgetCharacters = static_cast<std::int64_t>(budget);
  last.Note = "the result does not fit the budget even with its texts and lists cut";
  return withCut(ok != nullptr && ok->kind == Value::Kind::Bool && ok->boolean ? R"({"ok":true})" : R"({"ok":false})",
                 last);
}

}  // namespace

std::size_t characterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++n;  // a character's first byte
    if (c >= 0xF0) ++n;           // beyond U+FFFF: a surrogate pair
  }
  return n;
}

json::RawJSON nextValue(std::int64_t n) { return json::RawJSON{std::to_string(n)}; }

json::RawJSON nextValue(std::string_view text) {
  std::string out;
  json::appendString(out, text);
  return json::RawJSON{std::move(out)};
}

std::string withCut(std::string document, const resultCutOutput& cut) {
  if (document.empty() || document.back() != '}') return document;
  document.pop_back();
  if (document != "{") document.push_back(',');
  document.append(R"("result_cut":)").append(json::encodeCompact(cut)).push_back('}');
  return document;
}

resultCutOutput cutOf(std::size_t budget, std::string note) {
  resultCutOutput cut;
  cut.BudgetCharacters = static_cast<std::int64_t>(budget);
  cut.Note = std::move(note);
  return cut;
}

std::size_t keepTail(std::string& text, std::size_t keep) {
  std::size_t from = 0;
  for (std::size_t n = 0, i = text.size(); i > 0; --i) {
    const auto c = static_cast<unsigned char>(text[i - 1]);
    if ((c & 0xC0) == 0x80) continue;
    n += c >= 0xF0 ? 2 : 1;
    if (n > keep) {
      from = i;
      break;
    }
  }
  text.erase(0, from);
  return from;
}

std::string failureDocument(std::string message, std::size_t budget) {
  const std::size_t limit = std::min(kErrorBudget, budget);
  std::string doc = json::encodeCompact(failureEnvelope(Error{message}));
  if (characterCount(doc) <= limit) return doc;
  const std::size_t total = characterCount(message);
  // The envelope and the note of the cut take at most this many characters.
  const std::size_t around = characterCount(json::encodeCompact(failureEnvelope(Error{}))) + 64;
  const std::size_t keep = escapedPrefix(message, saturatingLess(limit, around));
  const std::size_t left = total - characterCount(std::string_view(message).substr(0, keep));
  message.resize(keep);
  message += " [cut: the last " + std::to_string(left) + " of " + std::to_string(total) + " characters]";
  return json::encodeCompact(failureEnvelope(Error{std::move(message)}));
}

Result<std::string> fitDocument(const actionResult& doc, const viewSpec& view, const viewArgs& args,
                                std::size_t budget) {
  if (!doc) return failureDocument(doc.error().message, budget);
  std::string text;
  switch (view.kind) {
    case viewKind::Whole:
      text = doc->compact();
      break;
    case viewKind::List:
      text = listFit(*doc, view, args, budget);
      break;
    case viewKind::Custom:
      if (auto fitted = view.custom(*doc, args, budget)) {
        TRY_ASSIGN(text, std::move(*fitted));
      } else {
        text = doc->compact();
      }
      break;
  }
  if (characterCount(text) > budget) return cutToFit(std::move(text), budget);
  return text;
}

}  // namespace vorn
