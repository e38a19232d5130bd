#include "logs/log_lines.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/text.hpp"
#include "logs/lowered_keywords.hpp"

namespace vorn {

namespace {

// The prefixes of a trimmed line that begin a new message.
constexpr std::array<std::string_view, 19> kStarters = {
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
};

constexpr std::string_view kCheckMark = "\xe2\x9c\x85";

constexpr KeywordSet kErrorWords =
    keywordSet(Keyword::Error, Keyword::Failed, Keyword::Panic, Keyword::ExitStatus);
// "job succeeded" counts only on a line that begins with the chequered flag.
constexpr KeywordFilter kKindWords =
    keywordFilter(kErrorWords | keywordSet(Keyword::Warning, Keyword::JobSucceeded));

// The success rule, with the one test it needs of the lowered text already made.
bool isSuccess(std::string_view t, bool loweredHasJobSucceeded) {
  return t.starts_with(kGoTestOK) || t == kNoLintIssues || t.starts_with(kCheckMark) ||
         (t.starts_with(kChequeredFlag) && loweredHasJobSucceeded) || t.starts_with("Success - ");
}

}  // namespace

std::vector<actionRunLogLineOutput> parseActionRunLogLines(std::string_view text) {
  std::vector<actionRunLogLineOutput> lines;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty()) return lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::int64_t number = 0;
  std::size_t start = 0;
  for (;;) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::string_view piece = text.substr(start, end - start);
    actionRunLogLineOutput& line = lines.emplace_back();
    line.Line = ++number;
    if (auto space = piece.find(' '); space != std::string_view::npos) {
      line.Timestamp = piece.substr(0, space);
      line.Content = piece.substr(space + 1);
    } else {
      line.Content = piece;
    }
    if (nl == nullptr) return lines;
    start = end + 1;
  }
}

std::vector<actionRunLogMessageOutput> actionRunLogMessages(const std::vector<actionRunLogLineOutput>& lines) {
  std::vector<actionRunLogMessageOutput> messages;
  bool open = false;  // the last message may take further lines
  for (const auto& line : lines) {
    if (trimSpace(line.Content).empty()) {
      open = false;
      continue;
    }
    if (!open || actionRunLogStartsMessage(line.Content)) {
      auto& m = messages.emplace_back();
      m.LineStart = m.LineEnd = line.Line;
      m.TimestampStart = m.TimestampEnd = line.Timestamp;
      m.Kind = actionRunLogMessageKind(line.Content);
      m.Content = line.Content;
      open = true;
      continue;
    }
    auto& m = messages.back();
    m.LineEnd = line.Line;
    m.TimestampEnd = line.Timestamp;
    m.Content.push_back('\n');
    m.Content.append(line.Content);
    if (m.Kind == "info") m.Kind = actionRunLogMessageKind(line.Content);
  }
  return messages;
}

std::vector<actionRunLogSectionOutput> actionRunLogSections(const std::vector<actionRunLogLineOutput>& lines) {
  std::vector<actionRunLogSectionOutput> sections;
  for (const auto& line : lines) {
    // Untrimmed: the banner has to stand at the very start of the content.
    if (!std::string_view(line.Content).starts_with(kStepBanner)) continue;
    if (!sections.empty()) sections.back().EndLine = line.Line - 1;
    auto& s = sections.emplace_back();
    s.Name = trimSpace(std::string_view(line.Content).substr(kStepBanner.size()));
    s.StartLine = s.EndLine = line.Line;
  }
  if (!sections.empty()) sections.back().EndLine = lines.back().Line;
  return sections;
}

bool actionRunLogStartsMessage(std::string_view content) {
  const std::string_view t = trimSpace(content);
  if (t.empty()) return false;
  for (auto starter : kStarters) {
    // Most lines differ from every starter in their first byte.
    if (starter[0] == t[0] && t.starts_with(starter)) return true;
  }
  return t == kNoLintIssues;
}

std::string_view actionRunLogMessageKind(std::string_view content) {
  const std::string_view t = trimSpace(content);
  if (t.starts_with(kStepBanner)) return "step";
  if (t.starts_with("[command]")) return "command";
  if (t.starts_with("##[")) return "group";
  const KeywordSet found = loweredKeywords(t, kKindWords, kErrorWords);
  if ((found & kErrorWords) != 0) return "error";
  if (t.starts_with("FAIL")) return "error";
  if ((found & keywordBit(Keyword::Warning)) != 0) return "warning";
  if (loweredStartsWith(t, "hint:")) return "warning";
  if (isSuccess(t, (found & keywordBit(Keyword::JobSucceeded)) != 0)) return "success";
  return "info";
}

bool actionRunLogMessageIsSuccess(std::string_view trimmed, std::string_view lowered) {
  return isSuccess(trimmed, lowered.find("job succeeded") != std::string_view::npos);
}

}  // namespace vorn
