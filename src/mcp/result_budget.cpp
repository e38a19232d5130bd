#include "mcp/result_budget.hpp"

#include <algorithm>
#include <iterator>

#include "core/quote.hpp"
#include "core/try.hpp"
#include "json/encoder.hpp"

namespace vorn::mcp {

namespace {

using json::Member;
using json::Value;

// Room kept for the "result_cut" object.
constexpr std::size_t kNoteRoom = 1024;
// The most of one message's or check's content the digest keeps: its end,
// where a compiler or a test runner says what failed.
constexpr std::size_t kDigestContent = 2048;
// A text is never cut shorter than this by the last resort.
constexpr std::size_t kShortestCut = 256;

constexpr std::string_view kLogParts[] = {"digest", "checks", "messages", "logs", "log"};

// The list that a tool's start and count page through; empty for pr_logs,
// whose parts say which list they page.
std::string_view pagedList(std::string_view toolName) {
  if (toolName == "issue_ls") return "issues";
  if (toolName == "pr_ls") return "pull_requests";
  if (toolName == "issue_show") return "comments";
  return "";
}

bool isLogs(std::string_view toolName) { return toolName == "pr_logs"; }

std::size_t encodedSize(const Value& v) {
  json::Encoder e(json::Layout::Compact);
  json::encodeValue(e, v);
  return e.text().size();
}

std::string encode(const Value& v) {
  json::Encoder e(json::Layout::Compact);
  json::encodeValue(e, v);
  return std::move(e.text());
}

Value textValue(std::string s) {
  Value v;
  v.kind = Value::Kind::String;
  v.text = std::move(s);
  return v;
}

Value numberValue(std::size_t n) {
  Value v;
  v.kind = Value::Kind::Unsigned;
  v.unsignedValue = n;
  return v;
}

Value objectValue() {
  Value v;
  v.kind = Value::Kind::Object;
  return v;
}

std::string_view textOf(const Value* v) {
  return v != nullptr && v->kind == Value::Kind::String ? std::string_view(v->text) : std::string_view();
}

Value* member(Value& object, std::string_view key) {
  for (auto& m : object.members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

const Value* member(const Value& object, std::string_view key) {
  for (const auto& m : object.members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

std::size_t itemCount(const Value& object, std::string_view key) {
  const Value* list = member(object, key);
  return list != nullptr ? list->items.size() : 0;
}

void put(Value& object, std::string key, Value v) {
  if (Value* old = member(object, key)) {
    *old = std::move(v);
    return;
  }
  object.members.push_back(Member{std::move(key), std::move(v)});
}

// A log's entry in the index: its name, counts and whether it was cut.
Value indexEntry(const Value& log) {
  Value entry = objectValue();
  put(entry, "name", textValue(std::string(textOf(member(log, "name")))));
  put(entry, "line_count", numberValue(itemCount(log, "lines")));
  put(entry, "message_count", numberValue(itemCount(log, "messages")));
  put(entry, "section_count", numberValue(itemCount(log, "sections")));
  if (const Value* t = member(log, "truncated"); t != nullptr) put(entry, "truncated", *t);
  return entry;
}

void erase(Value& object, std::string_view key) {
  std::erase_if(object.members, [&](const Member& m) { return m.first == key; });
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Keeps the last `keep` bytes of a text (from a character's start) and
// returns how many were left out before them.
std::size_t keepTail(std::string& text, std::size_t keep) {
  if (text.size() <= keep) return 0;
  std::size_t from = text.size() - keep;
  while (from < text.size() && continuation(text[from])) ++from;
  text.erase(0, from);
  return from;
}

// Keeps the first `keep` bytes of a text (up to a character's start) and
// returns how many were left out after them.
std::size_t keepHead(std::string& text, std::size_t keep) {
  if (text.size() <= keep) return 0;
  std::size_t to = keep;
  while (to > 0 && continuation(text[to])) --to;
  const std::size_t cut = text.size() - to;
  text.resize(to);
  return cut;
}

// The content of a message or check cut to its last `keep` bytes, with the
// count of the bytes left out before it. (Its lines, whole, are in its log.)
void cutContent(Value& item, std::size_t keep) {
  Value* content = member(item, "content");
  if (content == nullptr || content->kind != Value::Kind::String) return;
  if (const std::size_t cut = keepTail(content->text, keep); cut > 0) {
    put(item, "content_cut_bytes", numberValue(cut));
  }
}

// Bytes left for the view's lists.
class Room {
 public:
  explicit Room(std::size_t left) : left_(left) {}
  // Takes n bytes when they are left.
  bool take(std::size_t n) {
    if (n > left_) return false;
    left_ -= n;
    return true;
  }

 private:
  std::size_t left_;
};

Room roomBeside(const Value& skeleton, std::size_t budget) {
  const std::size_t used = encodedSize(skeleton) + kNoteRoom;
  return Room(budget > used ? budget - used : 0);
}

// What part of one list a view shows.
struct slice {
  std::size_t from = 0;
  std::size_t shown = 0;
  std::size_t total = 0;
  std::size_t end = 0;  // the end of the range asked for
  bool cut() const { return from + shown < end; }
};

// Keeps the items from `start` (at most `count` of them) that fit in the
// room, and at least one when any is asked for, whatever its size (the last
// resort cuts it later).
slice keepFitting(Value& list, std::int64_t start, std::optional<std::int64_t> count, Room& room) {
  slice s;
  s.total = list.items.size();
  s.from = std::min(static_cast<std::size_t>(start), s.total);
  s.end = count ? std::min(s.total, s.from + static_cast<std::size_t>(*count)) : s.total;
  std::size_t k = s.from;
  for (; k < s.end; ++k) {
    if (!room.take(encodedSize(list.items[k]) + 1) && k > s.from) break;
  }
  s.shown = k - s.from;
  std::vector<Value> kept(std::make_move_iterator(list.items.begin() + static_cast<std::ptrdiff_t>(s.from)),
                          std::make_move_iterator(list.items.begin() + static_cast<std::ptrdiff_t>(k)));
  list.items = std::move(kept);
  return s;
}

std::string describe(std::string_view noun, const slice& s) {
  if (s.shown == 0) return "no " + std::string(noun) + " of " + std::to_string(s.total);
  return std::string(noun) + " " + std::to_string(s.from) + " to " + std::to_string(s.from + s.shown - 1) + " of " +
         std::to_string(s.total);
}

// The arguments that fetch what follows a slice in the range asked for.
Value nextOf(const slice& s, const resultView& view, std::optional<std::string_view> part = std::nullopt,
             std::optional<std::size_t> log = std::nullopt) {
  Value next = objectValue();
  if (part) put(next, "part", textValue(std::string(*part)));
  if (log) put(next, "log", numberValue(*log));
  put(next, "start", numberValue(s.from + s.shown));
  if (view.count) put(next, "count", numberValue(s.end - s.from - s.shown));
  return next;
}

void addCut(Value& doc, std::size_t budget, std::string note, Value next) {
  Value cut = objectValue();
  put(cut, "budget_bytes", numberValue(budget));
  put(cut, "note", textValue(std::move(note)));
  if (!next.members.empty()) put(cut, "next", std::move(next));
  put(doc, "result_cut", std::move(cut));
}

constexpr const char* kMore = "; the rest did not fit: call again with the arguments in next";

// A list tool (or issue_show's comments): the range asked for, as much as fits.
void listView(Value& doc, std::string_view key, const resultView& view, std::size_t budget) {
  Value* list = member(doc, key);
  if (list == nullptr || list->kind != Value::Kind::Array) return;
  Value items = std::exchange(*list, Value{.kind = Value::Kind::Array});
  Room room = roomBeside(doc, budget);
  const slice s = keepFitting(items, view.start.value_or(0), view.count, room);
  *member(doc, key) = std::move(items);
  if (s.shown == s.total) return;
  std::string note = "shown: " + describe(key, s);
  addCut(doc, budget, note + (s.cut() ? kMore : ""), s.cut() ? nextOf(s, view) : objectValue());
}

// The failing checks, kind-error messages and the log index of a run: what
// an agent reads first, each list as far as the budget allows, in that order.
void digestView(Value& doc, std::size_t budget) {
  Value summary = std::exchange(*member(doc, "summary"), objectValue());
  Value messages = std::exchange(*member(doc, "interesting_messages"), Value{.kind = Value::Kind::Array});
  Value logs = std::exchange(*member(doc, "logs"), Value{.kind = Value::Kind::Array});
  Value checks;
  if (Value* c = member(summary, "checks"); c != nullptr) checks = std::exchange(*c, Value{.kind = Value::Kind::Array});
  Room room = roomBeside(doc, budget);
  room.take(encodedSize(summary));

  std::size_t failing = 0;
  std::size_t checksShown = 0;
  Value keptChecks{.kind = Value::Kind::Array};
  bool full = false;
  for (auto& check : checks.items) {
    const auto status = textOf(member(check, "status"));
    if (status != "failure" && status != "cancelled") continue;
    ++failing;
    cutContent(check, kDigestContent);
    if (full || !room.take(encodedSize(check) + 1)) {
      full = true;
      continue;
    }
    keptChecks.items.push_back(std::move(check));
    ++checksShown;
  }

  // The messages of kind error first, in log order; then, in the room left,
  // the other interesting ones nearest the end of the logs, where a failed
  // run says why (a step's output may hold a compiler's error).
  std::size_t errors = 0;
  std::size_t errorsShown = 0;
  std::optional<std::size_t> firstUnshown;  // of kind error, in the whole list of interesting messages
  std::vector<std::size_t> shown;
  auto isError = [&](const Value& m) { return textOf(member(m, "kind")) == "error"; };
  for (std::size_t i = 0; i < messages.items.size(); ++i) {
    Value& message = messages.items[i];
    if (!isError(message)) continue;
    ++errors;
    cutContent(message, kDigestContent);
    if (!room.take(encodedSize(message) + 1)) {
      if (!firstUnshown) firstUnshown = i;
      continue;
    }
    shown.push_back(i);
    ++errorsShown;
  }
  for (std::size_t i = messages.items.size(); i-- > 0;) {
    Value& message = messages.items[i];
    if (isError(message)) continue;
    cutContent(message, kDigestContent);
    if (room.take(encodedSize(message) + 1)) shown.push_back(i);
  }
  const std::size_t othersShown = shown.size() - errorsShown;
  std::sort(shown.begin() + static_cast<std::ptrdiff_t>(errorsShown), shown.end());
  Value keptMessages{.kind = Value::Kind::Array};
  for (const std::size_t i : shown) keptMessages.items.push_back(std::move(messages.items[i]));

  std::size_t indexed = 0;
  Value index{.kind = Value::Kind::Array};
  for (const auto& log : logs.items) {
    Value entry = indexEntry(log);
    if (!room.take(encodedSize(entry) + 1)) break;
    index.items.push_back(std::move(entry));
    ++indexed;
  }

  put(summary, "checks", std::move(keptChecks));
  *member(doc, "summary") = std::move(summary);
  *member(doc, "interesting_messages") = std::move(keptMessages);
  *member(doc, "logs") = std::move(index);

  std::string note = "digest of a result over the budget: " + std::to_string(checksShown) + " of " +
                     std::to_string(failing) + " failing checks (of " + std::to_string(checks.items.size()) +
                     " checks), " + std::to_string(errorsShown) + " of " + std::to_string(errors) +
                     " messages of kind error and " + std::to_string(othersShown) + " of " +
                     std::to_string(messages.items.size() - errors) +
                     " other interesting messages (those nearest the end of the logs), " + std::to_string(indexed) +
                     " of " + std::to_string(logs.items.size()) +
                     " logs indexed (name and counts only); contents longer than " + std::to_string(kDigestContent) +
                     " bytes keep their end (content_cut_bytes says how much went before it; line_start and "
                     "line_end find it whole in its log). More with part: checks, messages, logs (the index), "
                     "or log with log (its position in logs) for its lines; start and count page each";
  Value next = objectValue();
  if (firstUnshown) {
    put(next, "part", textValue("messages"));
    put(next, "start", numberValue(*firstUnshown));
  }
  addCut(doc, budget, std::move(note), std::move(next));
}

// One part of a pr_logs document, paged by start and count.
void logsPartView(Value& doc, const std::string& part, const resultView& view, std::size_t budget) {
  if (part == "digest") return digestView(doc, budget);
  Value summary = std::exchange(*member(doc, "summary"), objectValue());
  Value messages = std::exchange(*member(doc, "interesting_messages"), Value{});
  Value logs = std::exchange(*member(doc, "logs"), Value{});
  erase(doc, "interesting_messages");
  erase(doc, "logs");
  Value checks;
  if (Value* c = member(summary, "checks"); c != nullptr) checks = std::exchange(*c, Value{.kind = Value::Kind::Array});
  erase(summary, "checks");
  *member(doc, "summary") = std::move(summary);

  const std::int64_t start = view.start.value_or(0);
  std::string note;
  Value next = objectValue();
  auto page = [&](Value& list, std::string_view key, std::string_view noun) {
    put(doc, std::string(key), Value{.kind = Value::Kind::Array});
    Room room = roomBeside(doc, budget);
    const slice s = keepFitting(list, start, view.count, room);
    *member(doc, key) = std::move(list);
    note = "part " + part + ": " + describe(noun, s);
    if (s.cut()) {
      note += kMore;
      next = nextOf(s, view, part);
    }
  };
  // One content never takes more than half the budget; it keeps its end.
  auto cutContents = [&](Value& list) {
    for (auto& item : list.items) cutContent(item, budget / 2);
  };
  if (part == "checks") {
    cutContents(checks);
    page(checks, "checks", "checks");
  } else if (part == "messages") {
    cutContents(messages);
    page(messages, "interesting_messages", "interesting messages");
  } else if (part == "logs") {
    for (auto& log : logs.items) log = indexEntry(log);
    page(logs, "logs", "logs");
  } else {  // log
    const std::size_t at = static_cast<std::size_t>(view.log.value_or(0));
    if (at >= logs.items.size()) {
      addCut(doc, budget,
             "part log: there is no log " + std::to_string(at) + " of " + std::to_string(logs.items.size()),
             objectValue());
      return;
    }
    Value log = std::move(logs.items[at]);
    Value lines = Value{.kind = Value::Kind::Array};
    if (Value* l = member(log, "lines"); l != nullptr && l->kind == Value::Kind::Array) lines = std::move(*l);
    erase(log, "lines");
    erase(log, "messages");
    put(log, "lines", Value{.kind = Value::Kind::Array});
    put(doc, "log", std::move(log));
    Room room = roomBeside(doc, budget);
    const slice s = keepFitting(lines, start, view.count, room);
    *member(*member(doc, "log"), "lines") = std::move(lines);
    note = "part log " + std::to_string(at) +
           " (its lines and sections; its messages are in part messages): " + describe("lines", s);
    if (s.cut()) {
      note += kMore;
      next = nextOf(s, view, "log", at);
    }
  }
  addCut(doc, budget, std::move(note), std::move(next));
}

// The longest text of a value, and where it is.
struct longest {
  std::string* text = nullptr;
  std::string path;
};

void findLongest(Value& v, const std::string& path, longest& best) {
  switch (v.kind) {
    case Value::Kind::String:
      if (best.text == nullptr || v.text.size() > best.text->size()) best = {&v.text, path};
      break;
    case Value::Kind::Array:
      for (std::size_t i = 0; i < v.items.size(); ++i)
        findLongest(v.items[i], path + "[" + std::to_string(i) + "]", best);
      break;
    case Value::Kind::Object:
      for (auto& m : v.members) findLongest(m.second, path.empty() ? m.first : path + "." + m.first, best);
      break;
    default:
      break;
  }
}

// The longest list of a value.
Value* findLongestList(Value& v) {
  Value* best = v.kind == Value::Kind::Array ? &v : nullptr;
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

// The last resort: cuts the longest texts, keeping their start, and then the
// longest lists, keeping their first items, until the document fits. Returns
// what was cut, for the note.
std::vector<std::string> cutToFit(Value& doc, std::size_t target) {
  std::vector<std::string> cuts;
  for (std::size_t size = encodedSize(doc); size > target; size = encodedSize(doc)) {
    const std::size_t excess = size - target;
    longest l;
    findLongest(doc, "", l);
    if (l.text != nullptr && l.text->size() > kShortestCut) {
      const std::size_t before = l.text->size();
      keepHead(*l.text, std::max(kShortestCut, before > excess ? before - excess : 0));
      cuts.push_back(l.path + " keeps its first " + std::to_string(l.text->size()) + " of " + std::to_string(before) +
                     " bytes");
      continue;
    }
    Value* list = findLongestList(doc);
    if (list == nullptr || list->items.size() <= 1) break;
    const std::size_t before = list->items.size();
    list->items.resize(before / 2);
    cuts.push_back("a list of " + std::to_string(before) + " items keeps its first " + std::to_string(before / 2));
  }
  return cuts;
}

// The first cuts, and how many more: the note stays short.
std::string joinCuts(const std::vector<std::string>& cuts) {
  std::string out;
  for (std::size_t i = 0; i < cuts.size() && i < 3; ++i) out += (out.empty() ? "" : "; ") + cuts[i];
  if (cuts.size() > 3) out += "; and " + std::to_string(cuts.size() - 3) + " more";
  return out;
}

Result<std::int64_t> wholeNumber(const std::string& name, const Value& v, std::int64_t least) {
  const std::string fault = "argument " + quote(name) + " must be a whole number of at least " + std::to_string(least);
  std::int64_t n = 0;
  if (v.kind == Value::Kind::Unsigned && v.unsignedValue <= static_cast<std::uint64_t>(INT64_MAX)) {
    n = static_cast<std::int64_t>(v.unsignedValue);
  } else if (v.kind == Value::Kind::Integer) {
    n = v.integer;
  } else {
    return fail(fault);
  }
  if (n < least) return fail(fault);
  return n;
}

}  // namespace

std::vector<viewArgument> viewArgumentsOf(std::string_view toolName) {
  std::vector<viewArgument> args;
  if (isLogs(toolName)) {
    args.push_back({"part",
                    "string",
                    "which part of a large result to send: digest (failing checks, error messages, log index), "
                    "checks, messages (all interesting messages), logs (the log index), or log (one log's lines); "
                    "one of: digest, checks, messages, logs, log. Without it the whole result comes when it fits, "
                    "else the digest",
                    {std::begin(kLogParts), std::end(kLogParts)}});
    args.push_back({"log", "integer", "with part log: the log's position in logs, from 0", {}});
  }
  if (isLogs(toolName) || !pagedList(toolName).empty()) {
    const std::string list = isLogs(toolName) ? "the part's list" : std::string(pagedList(toolName));
    args.push_back({"start", "integer", "the first item of " + list + " to send, from 0 (default 0)", {}});
    args.push_back({"count", "integer", "the most items of " + list + " to send (default: as many as fit)", {}});
  }
  return args;
}

Result<bool> readViewArgument(std::string_view toolName, const std::string& name, const Value& value,
                              resultView& view) {
  const auto offered = viewArgumentsOf(toolName);
  if (std::ranges::find(offered, name, &viewArgument::name) == offered.end()) return false;
  if (name == "part") {
    if (value.kind != Value::Kind::String || std::ranges::find(kLogParts, value.text) == std::end(kLogParts)) {
      return fail("argument \"part\" must be one of: digest, checks, messages, logs, log");
    }
    view.part = value.text;
  } else if (name == "log") {
    TRY_ASSIGN(view.log, wholeNumber(name, value, 0));
  } else if (name == "start") {
    TRY_ASSIGN(view.start, wholeNumber(name, value, 0));
  } else {
    TRY_ASSIGN(view.count, wholeNumber(name, value, 1));
  }
  return true;
}

std::string fitResult(std::string_view toolName, const resultView& view, std::string document, std::size_t budget) {
  if (!view.given() && document.size() <= budget) return document;
  auto parsed = json::parse(document, json::ParseMode::WholeInput);
  if (!parsed || parsed->kind != Value::Kind::Object) return document;
  Value doc = std::move(*parsed);
  std::string().swap(document);

  const Value* okValue = member(doc, "ok");
  const bool ok = okValue != nullptr && okValue->kind == Value::Kind::Bool && okValue->boolean;
  if (ok && isLogs(toolName) && member(doc, "summary") != nullptr && member(doc, "interesting_messages") != nullptr &&
      member(doc, "logs") != nullptr) {
    const std::string part = view.part.value_or(view.log ? "log" : "digest");
    logsPartView(doc, part, view, budget);
  } else if (ok && !pagedList(toolName).empty()) {
    listView(doc, pagedList(toolName), view, budget);
  }

  // The view's note is in the document already; what the last resort adds
  // to it stays within a third of the room kept for a note.
  const std::size_t reserve = member(doc, "result_cut") != nullptr ? kNoteRoom / 3 : kNoteRoom;
  std::vector<std::string> cuts;
  if (encodedSize(doc) > budget) cuts = cutToFit(doc, budget > reserve ? budget - reserve : 0);
  if (!cuts.empty()) {
    const std::string text = "cut to fit the budget: " + joinCuts(cuts);
    if (Value* c = member(doc, "result_cut"); c != nullptr) {
      Value* note = member(*c, "note");
      note->text += "; " + text;
    } else {
      addCut(doc, budget, text, objectValue());
    }
  }
  return encode(doc);
}

}  // namespace vorn::mcp
