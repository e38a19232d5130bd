#include "logs/log_lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "core/text.hpp"
#include "logs/log_digest.hpp"
#include "logs/lowered_keywords.hpp"

namespace vorn {

namespace {

// The prefixes of a trimmed line that begin a new message.
constexpr std::array<std::string_view, 20> kStarters = {
    kStepBanner,
    "##[",
    "[command]",
    "::",
    kChequeredFlag,
    "\xf0\x9f\x9a\x80",          // U+1F680 ROCKET
    "\xe2\x9c\x85",              // U+2705 WHITE HEAVY CHECK MARK
    "\xe2\x9d\x8c",              // U+274C CROSS MARK
    "\xf0\x9f\x90\xb3",          // U+1F433 SPOUTING WHALE
    "\xe2\x98\x81\xef\xb8\x8f",  // U+2601 CLOUD, U+FE0F VARIATION SELECTOR-16
    "\xe2\x9d\x93",              // U+2753 BLACK QUESTION MARK ORNAMENT
    "\xe2\x9a\x99",              // U+2699 GEAR
    "forgejo(",
    "workflow prepared",
    "Syncing repository:",
    "Error:",
    "FAIL",
    "panic:",
    kGoTestOK,
    kGoTestFail,
};

constexpr std::string_view kCheckMark = "\xe2\x9c\x85";

constexpr KeywordSet kErrorWords = keywordSet(Keyword::Error, Keyword::Failed, Keyword::Panic, Keyword::ExitStatus);
// "job succeeded" counts only on a line that begins with the chequered flag.
constexpr KeywordFilter kKindWords = keywordFilter(kErrorWords | keywordSet(Keyword::Warning, Keyword::JobSucceeded));

// The success rule, with the one test it needs of the lowered text already made.
bool isSuccess(std::string_view t, bool loweredHasJobSucceeded) {
  return t.starts_with(kGoTestOK) || t == kNoLintIssues || t.starts_with(kCheckMark) ||
         (t.starts_with(kChequeredFlag) && loweredHasJobSucceeded) || t.starts_with("Success - ");
}

// True when a line whose trimmed text is `t` begins a new message.
bool startsMessage(std::string_view t) {
  if (t.empty()) return false;
  for (auto starter : kStarters) {
    // Most lines differ from every starter in their first byte.
    if (starter[0] == t[0] && t.starts_with(starter)) return true;
  }
  return t == kNoLintIssues;
}

// The kind of a message for a line whose trimmed text is `t`.
std::string_view messageKind(std::string_view t) {
  if (t.starts_with(kStepBanner)) return "step";
  if (t.starts_with("[command]")) return "command";
  if (t.starts_with("##[")) return "group";
  const KeywordSet found = loweredKeywords(t, kKindWords, kErrorWords);
  if ((found & kErrorWords) != 0) return "error";
  if (t.starts_with("FAIL") || t.starts_with(kGoTestFail)) return "error";
  if ((found & keywordBit(Keyword::Warning)) != 0) return "warning";
  if (loweredStartsWith(t, "hint:")) return "warning";
  if (isSuccess(t, (found & keywordBit(Keyword::JobSucceeded)) != 0)) return "success";
  return "info";
}

// The bytes that the messages of one log view: the log's text, and the
// contents of the messages of several lines, joined in a buffer of their own.
struct MessageBytes {
  std::shared_ptr<const void> text;
  std::string joined;
};

// Walks the lines of a log as its messages group them: open(line, t) for a
// line that begins a message, extend(line, t) for one that continues the
// last, close() after a message's last line; t is the line's trimmed content.
template <class Open, class Extend, class Close>
void groupMessages(const actionRunLogLines& lines, Open open, Extend extend, Close close) {
  bool inMessage = false;  // the last message may take further lines
  for (const auto& line : lines) {
    const std::string_view t = trimSpace(line.Content);
    if (t.empty()) {
      if (inMessage) close();
      inMessage = false;
    } else if (!inMessage || startsMessage(t)) {
      if (inMessage) close();
      open(line, t);
      inMessage = true;
    } else {
      extend(line, t);
    }
  }
  if (inMessage) close();
}

}  // namespace

actionRunLogLines::iterator::iterator(std::string_view text) : rest_(text), more_(!text.empty()) { advance(); }

void actionRunLogLines::iterator::advance() {
  done_ = !more_;
  if (done_) return;
  const std::size_t nl = rest_.find('\n');
  const std::string_view piece = rest_.substr(0, nl);
  if (nl == std::string_view::npos) {
    more_ = false;
  } else {
    rest_.remove_prefix(nl + 1);
  }
  ++line_.Line;
  if (auto space = piece.find(' '); space != std::string_view::npos) {
    line_.Timestamp = piece.substr(0, space);
    line_.Content = piece.substr(space + 1);
  } else {
    line_.Timestamp = {};
    line_.Content = piece;
  }
}

actionRunLogLines::actionRunLogLines(std::string_view text, std::shared_ptr<const void> owner)
    : text_(text), owner_(std::move(owner)), lines_(text) {
  if (lines_.ends_with('\n')) lines_.remove_suffix(1);
  if (!lines_.empty()) count_ = countByte(lines_, '\n') + 1;
}

actionRunLogLineOutput actionRunLogLines::operator[](std::size_t i) const {
  auto it = begin();
  for (; i > 0; --i) ++it;
  return *it;
}

actionRunLogLines parseActionRunLogLines(std::string text) {
  auto kept = std::make_shared<const std::string>(std::move(text));
  return actionRunLogLines(*kept, kept);
}

std::vector<actionRunLogMessageOutput> actionRunLogMessages(const actionRunLogLines& lines) {
  std::vector<actionRunLogMessageOutput> messages;
  if (lines.empty()) return messages;

  // Room for the most there can be, taken at once so that nothing is copied
  // as it grows: a message for every line, and joined contents as long as
  // the text (a joined content is never longer than the stretch of text its
  // lines span). The pages of that room that nothing is written to are
  // never touched.
  messages.reserve(lines.size());
  auto bytes = std::make_shared<MessageBytes>();
  bytes->text = lines.owner();
  // Views into `joined` hold: it never grows past this.
  bytes->joined.reserve(lines.text().size());
  auto& joined = bytes->joined;
  const std::shared_ptr<const void> owner = std::move(bytes);

  bool inJoined = false;     // the open message's content was copied to the end of `joined`
  std::string_view content;  // its content so far
  groupMessages(
      lines,
      [&](const actionRunLogLineOutput& line, std::string_view t) {
        auto& m = messages.emplace_back();
        m.LineStart = m.LineEnd = line.Line;
        m.TimestampStart = m.TimestampEnd = line.Timestamp;
        m.Kind = messageKind(t);
        content = line.Content;
        inJoined = false;
      },
      [&](const actionRunLogLineOutput& line, std::string_view t) {
        auto& m = messages.back();
        m.LineEnd = line.Line;
        m.TimestampEnd = line.Timestamp;
        if (!inJoined) {
          const std::size_t at = joined.size();
          joined.append(content);
          content = std::string_view(joined).substr(at);
          inJoined = true;
        }
        joined.push_back('\n');
        joined.append(line.Content);
        content = std::string_view(content.data(), joined.data() + joined.size() - content.data());
        if (m.Kind == "info") m.Kind = messageKind(t);
      },
      [&] {
        auto& m = messages.back();
        m.Content = sharedText(content, owner);
        m.Words = actionRunLogMessageWords(content);
      });
  return messages;
}

std::vector<actionRunLogSectionOutput> actionRunLogSections(const actionRunLogLines& lines) {
  std::vector<actionRunLogSectionOutput> sections;
  for (const auto& line : lines) {
    // Untrimmed: the banner has to stand at the very start of the content.
    if (!line.Content.starts_with(kStepBanner)) continue;
    if (!sections.empty()) sections.back().EndLine = line.Line - 1;
    auto& s = sections.emplace_back();
    s.Name = trimSpace(line.Content.substr(kStepBanner.size()));
    s.StartLine = s.EndLine = line.Line;
  }
  if (!sections.empty()) sections.back().EndLine = static_cast<std::int64_t>(lines.size());
  return sections;
}

bool actionRunLogStartsMessage(std::string_view content) { return startsMessage(trimSpace(content)); }

std::string_view actionRunLogMessageKind(std::string_view content) { return messageKind(trimSpace(content)); }

bool actionRunLogMessageIsSuccess(std::string_view trimmed, std::string_view lowered) {
  return isSuccess(trimmed, lowered.find("job succeeded") != std::string_view::npos);
}

}  // namespace vorn
