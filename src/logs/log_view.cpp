#include "logs/log_view.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/quote.hpp"
#include "json/write.hpp"
#include "view/fit.hpp"

namespace vorn {

namespace {

// The most of one message's or check's content the digest keeps: its end,
// where a compiler or a test runner says what failed. Smaller budgets keep
// less, down to kLeastContent.
constexpr std::size_t kDigestContent = 2048;
constexpr std::size_t kLeastContent = 256;

// One log in the index: its name, its counts and whether it was cut.
struct logIndexOutput {
  std::string Name;
  std::int64_t LineCount = 0;
  std::int64_t MessageCount = 0;
  std::int64_t SectionCount = 0;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("line_count", LineCount);
    f("message_count", MessageCount);
    f("section_count", SectionCount);
    f("truncated", Truncated);
  }
};

// A check as a view sends it: its content may keep only its end, or be left
// out where its message is sent beside it.
struct viewCheckOutput {
  std::string Name;
  std::string Status;
  std::string Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string TimestampStart;
  std::string TimestampEnd;
  std::string Content;
  std::int64_t ContentCut = 0;  // characters left out before the content's end

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("status", Status);
    f("log", Log);
    f("line_start", LineStart);
    f("line_end", LineEnd);
    f("timestamp_start", TimestampStart);
    f("timestamp_end", TimestampEnd);
    f.omitEmpty("content", Content);
    f.omitEmpty("content_cut_characters", ContentCut);
  }
};

// An interesting message as a view sends it, its content perhaps keeping
// only its end.
struct viewMessageOutput {
  std::string Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string TimestampStart;
  std::string TimestampEnd;
  std::string Kind;
  std::string Content;
  std::int64_t ContentCut = 0;

  template <class F>
  void fields(F& f) {
    f("log", Log);
    f("line_start", LineStart);
    f("line_end", LineEnd);
    f("timestamp_start", TimestampStart);
    f("timestamp_end", TimestampEnd);
    f("kind", Kind);
    f("content", Content);
    f.omitEmpty("content_cut_characters", ContentCut);
  }
};

struct digestSummaryOutput {
  std::string Status;
  std::int64_t TotalLogs = 0;
  std::int64_t TotalLines = 0;
  std::int64_t InterestingCount = 0;
  bool Truncated = false;
  std::vector<viewCheckOutput> Checks;

  template <class F>
  void fields(F& f) {
    f("status", Status);
    f("total_logs", TotalLogs);
    f("total_lines", TotalLines);
    f("interesting_count", InterestingCount);
    f("truncated", Truncated);
    f("checks", Checks);
  }
};

// The digest: the keys of the whole document, each list holding what fits.
struct logsDigestOutput {
  contextOutput Envelope;
  std::int64_t Number = 0;
  std::string HeadSHA;
  actionRunOutput CIRun;
  digestSummaryOutput Summary;
  std::vector<viewMessageOutput> InterestingMessages;
  std::vector<logIndexOutput> Logs;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("number", Number);
    f("head_sha", HeadSHA);
    f("ci_run", CIRun);
    f("summary", Summary);
    f("interesting_messages", InterestingMessages);
    f("logs", Logs);
    f("truncated", Truncated);
  }
};

// One log's lines or sections.
struct oneLogOutput {
  std::string Name;
  bool Truncated = false;
  std::int64_t LineCount = 0;
  std::int64_t SectionCount = 0;
  std::optional<std::vector<actionRunLogLineOutput>> Lines;
  std::optional<std::vector<actionRunLogSectionOutput>> Sections;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("truncated", Truncated);
    f("line_count", LineCount);
    f("section_count", SectionCount);
    f.omitEmpty("lines", Lines);
    f.omitEmpty("sections", Sections);
  }
};

// A page of one part: the envelope, the pull request, and the part's list.
struct logsPartOutput {
  contextOutput Envelope;
  std::int64_t Number = 0;
  std::string HeadSHA;
  std::optional<std::vector<viewCheckOutput>> Checks;
  std::optional<std::vector<viewMessageOutput>> InterestingMessages;
  std::optional<std::vector<logIndexOutput>> Logs;
  std::optional<oneLogOutput> Log;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("number", Number);
    f("head_sha", HeadSHA);
    f.omitEmpty("checks", Checks);
    f.omitEmpty("interesting_messages", InterestingMessages);
    f.omitEmpty("logs", Logs);
    f.omitEmpty("log", Log);
  }
};

// The characters left for a view's items, taken as they come.
class room {
 public:
  explicit room(std::size_t left) : left_(left) {}
  // Takes `size` characters when they are left.
  bool take(std::size_t size) {
    if (size > left_) return false;
    left_ -= size;
    return true;
  }
  // Takes what is left: a page's first item, sent however large, leaves no
  // room for another (the last resort cuts its texts alone).
  void spend() { left_ = 0; }

 private:
  std::size_t left_;
};

// A page of a list: items from `start`, at most `count`, as many as fit; the
// first is always taken (the last resort cuts its texts).
struct pageOf {
  std::size_t from = 0;
  std::size_t shown = 0;
  std::size_t total = 0;
  bool full = false;  // the room ended it, not the count or the list's end
};

template <class Item, class Make>
pageOf fillPage(std::vector<Item>& into, std::size_t total, std::size_t start, std::optional<std::int64_t> count,
                std::size_t left, Make make) {
  pageOf p{.from = std::min(start, total), .total = total};
  room r(left);
  for (std::size_t i = p.from; i < total && (!count || p.shown < static_cast<std::size_t>(*count)); ++i) {
    Item item = make(i);
    if (!r.take(compactCharacters(item) + (p.shown > 0 ? 1 : 0))) {
      if (p.shown > 0) {
        p.full = true;
        break;
      }
      r.spend();
    }
    into.push_back(std::move(item));
    ++p.shown;
  }
  return p;
}

logIndexOutput indexEntry(const actionRunLogOutput& log) {
  return {.Name = log.Name,
          .LineCount = log.Lines ? static_cast<std::int64_t>(log.Lines->size()) : 0,
          .MessageCount = log.Messages ? static_cast<std::int64_t>(log.Messages->size()) : 0,
          .SectionCount = log.Sections ? static_cast<std::int64_t>(log.Sections->size()) : 0,
          .Truncated = log.Truncated};
}

// A content keeping its last `keep` characters, and how many went before.
std::pair<std::string, std::int64_t> contentEnd(std::string_view content, std::size_t keep) {
  std::string text(content);
  const std::size_t before = characterCount(text);
  keepTail(text, keep);
  return {std::move(text), static_cast<std::int64_t>(before - characterCount(text))};
}

viewCheckOutput checkRecord(const actionRunLogCheckOutput& c, std::optional<std::size_t> keep) {
  viewCheckOutput out{.Name = std::string(c.Name),
                      .Status = std::string(c.Status),
                      .Log = std::string(c.Log.view()),
                      .LineStart = c.LineStart,
                      .LineEnd = c.LineEnd,
                      .TimestampStart = std::string(c.TimestampStart),
                      .TimestampEnd = std::string(c.TimestampEnd)};
  if (keep) std::tie(out.Content, out.ContentCut) = contentEnd(c.Content.view(), *keep);
  return out;
}

viewMessageOutput messageRecord(const actionRunInterestingMessageOutput& m, std::size_t keep) {
  viewMessageOutput out{.Log = std::string(m.Log.view()),
                        .LineStart = m.LineStart,
                        .LineEnd = m.LineEnd,
                        .TimestampStart = std::string(m.TimestampStart),
                        .TimestampEnd = std::string(m.TimestampEnd),
                        .Kind = std::string(m.Kind)};
  std::tie(out.Content, out.ContentCut) = contentEnd(m.Content.view(), keep);
  return out;
}

bool isFailing(const actionRunLogCheckOutput& c) { return c.Status == "failure" || c.Status == "cancelled"; }

// The position in `logs` of the log named `name`.
std::int64_t logPosition(const pullRequestLogsOutput& doc, std::string_view name) {
  for (std::size_t i = 0; i < doc.Logs.size(); ++i) {
    if (doc.Logs[i].Name == name) return static_cast<std::int64_t>(i);
  }
  return 0;
}

template <class T>
std::string count(std::size_t shown, std::size_t total, const T& noun) {
  return std::to_string(shown) + " of " + std::to_string(total) + " " + noun;
}

void nextPart(resultCutOutput& cut, std::string_view part, std::optional<std::int64_t> log, std::int64_t start) {
  cut.Next.emplace_back("part", nextValue(part));
  if (log) cut.Next.emplace_back("log", nextValue(*log));
  cut.Next.emplace_back("start", nextValue(start));
}

// Why CI failed first: the failing checks (their contents where their
// messages are not sent), the messages of kind error, then the index of the
// logs and the other interesting messages nearest the end of the logs, as
// far as the budget allows.
std::string digest(const pullRequestLogsOutput& doc, std::size_t budget) {
  logsDigestOutput out{.Envelope = doc.Envelope,
                       .Number = doc.Number,
                       .HeadSHA = doc.HeadSHA,
                       .CIRun = doc.CIRun,
                       .Summary = {.Status = doc.Summary.Status,
                                   .TotalLogs = doc.Summary.TotalLogs,
                                   .TotalLines = doc.Summary.TotalLines,
                                   .InterestingCount = doc.Summary.InterestingCount,
                                   .Truncated = doc.Summary.Truncated},
                       .Truncated = doc.Truncated};
  const std::size_t keep = std::clamp(budget / 16, kLeastContent, kDigestContent);
  room r(saturatingLess(budget, compactCharacters(out) + kCutRoom));
  const auto& checks = doc.Summary.Checks;
  const auto& messages = doc.InterestingMessages;

  // The failing checks, without their contents for now.
  std::vector<std::size_t> failing;  // positions in checks
  std::vector<std::size_t> checksShown;
  std::optional<std::size_t> checkLeftOut;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (!isFailing(checks[i])) continue;
    failing.push_back(i);
    if (checkLeftOut || !r.take(compactCharacters(checkRecord(checks[i], std::nullopt)) + 1)) {
      if (!checkLeftOut) checkLeftOut = i;
      continue;
    }
    checksShown.push_back(i);
  }

  // The messages of kind error, in log order, each keeping its end.
  std::vector<std::size_t> shown;  // positions in messages: errors first, then the others
  std::size_t errors = 0;
  std::optional<std::size_t> errorLeftOut;
  std::optional<std::size_t> errorCut;  // the first shown whose content keeps only its end
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].Kind != "error") continue;
    ++errors;
    const viewMessageOutput m = messageRecord(messages[i], keep);
    if (errorLeftOut || !r.take(compactCharacters(m) + 1)) {
      if (!errorLeftOut) errorLeftOut = i;
      continue;
    }
    if (m.ContentCut > 0 && !errorCut) errorCut = i;
    shown.push_back(i);
  }
  const std::size_t errorsShown = shown.size();
  auto messageShown = [&](std::string_view log, std::int64_t line) {
    return std::ranges::any_of(shown,
                               [&](std::size_t i) { return messages[i].Log == log && messages[i].LineStart == line; });
  };

  // A failing check whose message is not sent has its content, if it fits.
  for (const std::size_t i : checksShown) {
    viewCheckOutput c = checkRecord(checks[i], std::nullopt);
    if (!messageShown(c.Log, c.LineStart)) {
      const std::size_t bare = compactCharacters(c);
      c = checkRecord(checks[i], keep);
      if (!r.take(compactCharacters(c) - bare)) c = checkRecord(checks[i], std::nullopt);
    }
    out.Summary.Checks.push_back(std::move(c));
  }

  // The index of the logs: a line or so a log, and what finds the rest.
  std::optional<std::size_t> indexLeftOut;
  for (std::size_t i = 0; i < doc.Logs.size(); ++i) {
    logIndexOutput entry = indexEntry(doc.Logs[i]);
    if (!r.take(compactCharacters(entry) + 1)) {
      indexLeftOut = i;
      break;
    }
    out.Logs.push_back(std::move(entry));
  }

  // The other interesting messages nearest the end of the logs, those that
  // report no success first.
  std::optional<std::size_t> otherLeftOut;
  for (const bool successes : {false, true}) {
    for (std::size_t i = messages.size(); i-- > 0;) {
      if (messages[i].Kind == "error" || (messages[i].Kind == "success") != successes) continue;
      if (r.take(compactCharacters(messageRecord(messages[i], keep)) + 1)) {
        shown.push_back(i);
      } else if (!otherLeftOut || i < *otherLeftOut) {
        otherLeftOut = i;
      }
    }
  }
  const std::size_t others = messages.size() - errors;
  std::sort(shown.begin() + static_cast<std::ptrdiff_t>(errorsShown), shown.end());
  for (const std::size_t i : shown) out.InterestingMessages.push_back(messageRecord(messages[i], keep));

  resultCutOutput cut =
      cutOf(budget, "digest: " + count(checksShown.size(), failing.size(), "failing checks") + " (of " +
                        std::to_string(checks.size()) + "), " + count(errorsShown, errors, "messages of kind error") +
                        ", " + count(shown.size() - errorsShown, others, "other interesting messages") + ", " +
                        count(out.Logs.size(), doc.Logs.size(), "logs indexed") +
                        "; long contents keep their end (content_cut_characters); a check whose message is in "
                        "interesting_messages has no content here. The rest: part checks, messages, logs, or log or "
                        "sections with log; start and count page each");
  if (checkLeftOut) {
    nextPart(cut, "checks", std::nullopt, static_cast<std::int64_t>(*checkLeftOut));
  } else if (errorLeftOut) {
    nextPart(cut, "messages", std::nullopt, static_cast<std::int64_t>(*errorLeftOut));
  } else if (errorCut) {
    nextPart(cut, "log", logPosition(doc, messages[*errorCut].Log), messages[*errorCut].LineStart);
  } else if (indexLeftOut) {
    nextPart(cut, "logs", std::nullopt, static_cast<std::int64_t>(*indexLeftOut));
  } else if (otherLeftOut) {
    nextPart(cut, "messages", std::nullopt, static_cast<std::int64_t>(*otherLeftOut));
  }
  return withCut(json::encodeCompact(out), cut);
}

// The note of a page, and `next` when more follow.
resultCutOutput pageCut(std::size_t budget, std::string_view part, std::optional<std::int64_t> log, const pageOf& p,
                        std::string_view noun, std::int64_t firstNumber, std::optional<std::int64_t> count) {
  const std::string of = " of the " + std::to_string(p.total) + " " + std::string(noun);
  std::string note = "part " + std::string(part) + ": ";
  if (p.shown == 0) {
    note += "none: start " + std::to_string(p.from + firstNumber) + " is past the last" + of;
  } else {
    note += std::string(noun) + " " + std::to_string(p.from + firstNumber) + " to " +
            std::to_string(p.from + p.shown - 1 + firstNumber) + of;
  }
  note += firstNumber == 0 ? " (start counts from 0)" : " (start is a line number)";
  resultCutOutput cut = cutOf(budget, std::move(note));
  if (p.from + p.shown < p.total) {
    cut.Note +=
        p.full ? "; the rest did not fit: call again with the arguments in next" : "; more with the arguments in next";
    nextPart(cut, part, log, static_cast<std::int64_t>(p.from + p.shown) + firstNumber);
    if (count) cut.Next.emplace_back("count", nextValue(*count));
  }
  return cut;
}

Result<std::string> part(const pullRequestLogsOutput& doc, const std::string& name, const viewArgs& args,
                         std::size_t budget) {
  logsPartOutput out{.Envelope = doc.Envelope, .Number = doc.Number, .HeadSHA = doc.HeadSHA};
  const std::optional<std::int64_t> count = args.number("count");
  const std::size_t start = static_cast<std::size_t>(args.number("start").value_or(0));
  // One content never takes more than half the budget; it keeps its end.
  const std::size_t keep = budget / 2;
  auto left = [&](const auto& record) { return saturatingLess(budget, compactCharacters(record) + kCutRoom); };

  if (name == "checks") {
    const auto& all = doc.Summary.Checks;
    out.Checks.emplace();
    const std::size_t free = left(out);
    const pageOf p =
        fillPage(*out.Checks, all.size(), start, count, free, [&](std::size_t i) { return checkRecord(all[i], keep); });
    return withCut(json::encodeCompact(out), pageCut(budget, name, std::nullopt, p, "checks", 0, count));
  }
  if (name == "messages") {
    const auto& all = doc.InterestingMessages;
    out.InterestingMessages.emplace();
    const std::size_t free = left(out);
    const pageOf p = fillPage(*out.InterestingMessages, all.size(), start, count, free,
                              [&](std::size_t i) { return messageRecord(all[i], keep); });
    return withCut(json::encodeCompact(out), pageCut(budget, name, std::nullopt, p, "interesting messages", 0, count));
  }
  if (name == "logs") {
    out.Logs.emplace();
    const std::size_t free = left(out);
    const pageOf p = fillPage(*out.Logs, doc.Logs.size(), start, count, free,
                              [&](std::size_t i) { return indexEntry(doc.Logs[i]); });
    return withCut(json::encodeCompact(out), pageCut(budget, name, std::nullopt, p, "logs", 0, count));
  }

  // One log's sections or lines.
  const std::int64_t at = args.number("log").value_or(0);
  if (static_cast<std::size_t>(at) >= doc.Logs.size()) {
    return fail("argument \"log\" is past the last log: the run has " + std::to_string(doc.Logs.size()) +
                " logs, counted from 0");
  }
  const actionRunLogOutput& log = doc.Logs[static_cast<std::size_t>(at)];
  const logIndexOutput index = indexEntry(log);
  out.Log = oneLogOutput{
      .Name = log.Name, .Truncated = log.Truncated, .LineCount = index.LineCount, .SectionCount = index.SectionCount};
  if (name == "sections") {
    out.Log->Sections.emplace();
    const std::size_t free = left(out);
    const std::vector<actionRunLogSectionOutput> none;
    const auto& all = log.Sections ? *log.Sections : none;
    const pageOf p =
        fillPage(*out.Log->Sections, all.size(), start, count, free, [&](std::size_t i) { return all[i]; });
    return withCut(json::encodeCompact(out), pageCut(budget, name, at, p, "sections", 0, count));
  }

  // Lines, from the line numbered `start` (from 1).
  out.Log->Lines.emplace();
  const std::size_t free = left(out);
  const std::size_t total = log.Lines ? log.Lines->size() : 0;
  const std::size_t from = std::max<std::size_t>(start, 1) - 1;
  pageOf p{.from = std::min(from, total), .total = total};
  if (log.Lines && from < total) {
    room r(free);
    auto line = log.Lines->begin();
    for (std::size_t i = 0; i < from; ++i) ++line;
    for (; line != log.Lines->end() && (!count || p.shown < static_cast<std::size_t>(*count)); ++line) {
      if (!r.take(compactCharacters(*line) + (p.shown > 0 ? 1 : 0))) {
        if (p.shown > 0) {
          p.full = true;
          break;
        }
        r.spend();
      }
      out.Log->Lines->push_back(*line);
      ++p.shown;
    }
  }
  resultCutOutput cut = pageCut(budget, name, at, p, "lines", 1, count);
  if (!log.Lines) {
    cut.Note += "; this log was not read: the run's logs were over the budget of " + std::to_string(kLogBudget >> 20) +
                " MiB before it";
  }
  return withCut(json::encodeCompact(out), cut);
}

// The part the arguments ask for: part, else log when a log is named.
std::optional<std::string> partOf(const viewArgs& args) {
  if (auto given = args.text("part")) return given;
  if (args.has("log")) return "log";
  return std::nullopt;
}

// Refuses view arguments that do not go together, before the command runs.
Status checkArgs(const viewArgs& args) {
  const std::optional<std::string> part = partOf(args);
  for (const char* paging : {"start", "count"}) {
    if (!args.has(paging)) continue;
    if (!part) {
      return fail("argument " + quote(paging) + " needs part: one of checks, messages, logs, sections, log");
    }
    if (*part == "digest")
      return fail("argument " + quote(paging) + " does not apply to part \"digest\", which is not paged");
  }
  if (args.has("log") && part != "log" && part != "sections") {
    return fail("argument \"log\" does not apply to part " + quote(*part) +
                ": it names the log of part log or sections");
  }
  if (part == "log" && args.number("start").value_or(1) < 1) {
    return fail("argument \"start\" of part \"log\" is a line number, counted from 1");
  }
  return ok();
}

// The parts of a run's logs a view can send.
const std::vector<std::string>& pullRequestLogsParts() {
  static const std::vector<std::string> parts = {"digest", "checks", "messages", "logs", "sections", "log"};
  return parts;
}

// The part of `doc` that `args` ask for within `budget` characters, as
// compact JSON. Fails for a log position past the last one.
Result<std::string> pullRequestLogsPart(const pullRequestLogsOutput& doc, const viewArgs& args, std::size_t budget) {
  const std::optional<std::string> name = partOf(args);
  if (!name) {
    std::string whole = json::encodeCompact(doc);
    if (characterCount(whole) <= budget) return whole;
    return digest(doc, budget);
  }
  if (*name == "digest") return digest(doc, budget);
  return part(doc, *name, args, budget);
}

}  // namespace

viewSpec pullRequestLogsView() {
  std::vector<viewArgument> arguments = {
      {.name = "part",
       .kind = viewArgKind::Text,
       .description =
           "which part of the run's logs to send: digest (why CI failed: the failing checks, the messages of kind "
           "error, then the other interesting messages and an index of the logs), checks (every check), messages "
           "(every interesting message), logs (the index of the logs), sections (one log's sections) or log (one "
           "log's lines). Without it the whole result comes when it fits, else the digest",
       .values = pullRequestLogsParts()},
      {.name = "log",
       .kind = viewArgKind::Integer,
       .description = "with part log or sections: the log's position in logs, counted from 0 (default 0)",
       .least = 0},
      {.name = "start",
       .kind = viewArgKind::Integer,
       .description = "with a part: the first item to send, counted from 0; with part log, the first line's number, "
                      "counted from 1 as line_start and line_end count (default: the first)",
       .least = 0},
      {.name = "count",
       .kind = viewArgKind::Integer,
       .description = "with a part: the most items (with part log, lines) to send (default: as many as fit)",
       .least = 1},
  };
  return customView(&pullRequestLogsPart, std::move(arguments), &checkArgs);
}

}  // namespace vorn
