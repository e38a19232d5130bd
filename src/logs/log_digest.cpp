#include "logs/log_digest.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "logs/log_lines.hpp"
#include "logs/lowered_keywords.hpp"

namespace vorn {

namespace {

constexpr KeywordFilter kInterestingWords = keywordFilter(
    keywordSet(Keyword::Error, Keyword::Failed, Keyword::Failure, Keyword::Panic, Keyword::ExitStatus,
               Keyword::NotFound, Keyword::NoSuchFile, Keyword::PermissionDenied, Keyword::Cannot, Keyword::Undefined,
               Keyword::Unsupported, Keyword::TimedOut, Keyword::Timeout, Keyword::WarningColon));
constexpr KeywordSet kJobWords = keywordSet(Keyword::JobSucceeded, Keyword::JobFailed, Keyword::JobCancelled);
// The job words count only in a message that begins with the chequered flag.
constexpr KeywordFilter kCheckWords = keywordFilter(kJobWords | keywordBit(Keyword::ExitStatus));

// Every keyword that a message's Words may hold.
constexpr KeywordFilter kMessageWords = keywordFilter(kInterestingWords.wanted | kCheckWords.wanted);

// The keywords of `filter` in the message's lower-cased content.
KeywordSet wordsOf(const actionRunLogMessageOutput& m, const KeywordFilter& filter) {
  if (m.Words != actionRunLogMessageOutput::kUnscanned) return m.Words & filter.wanted;
  return loweredKeywords(m.Content.view(), filter);
}

// The checks that a message can report, as indexes into kVerdicts.
enum class Verdict : std::uint8_t { None, GoTest, Lint, JobSucceeded, JobFailed, JobCancelled, Issue, Warning };

// The name and status of each check.
constexpr std::pair<std::string_view, std::string_view> kVerdicts[] = {
    {"", ""},           {"go test", "success"}, {"golangci-lint", "success"}, {"job", "success"},
    {"job", "failure"}, {"job", "cancelled"},   {"ci issue", "failure"},      {"ci warning", "warning"},
};

// The check that a message reports, if any.
Verdict checkVerdict(const actionRunLogMessageOutput& m) {
  const std::string_view t = trimSpace(m.Content.view());
  if (t.starts_with(kGoTestOK)) return Verdict::GoTest;
  if (t == kNoLintIssues) return Verdict::Lint;
  const bool error = m.Kind == "error";
  const bool jobResult = t.starts_with(kChequeredFlag);
  // An error needs no scan unless it may be a job's result line.
  // The keywords of the trimmed content are those of the content: none
  // begins or ends with white space.
  const KeywordSet found = error && !jobResult ? 0 : wordsOf(m, kCheckWords) & (jobResult ? ~0u : ~kJobWords);
  if ((found & keywordBit(Keyword::JobSucceeded)) != 0) return Verdict::JobSucceeded;
  if ((found & keywordBit(Keyword::JobFailed)) != 0) return Verdict::JobFailed;
  if ((found & keywordBit(Keyword::JobCancelled)) != 0) return Verdict::JobCancelled;
  if (error || (found & keywordBit(Keyword::ExitStatus)) != 0) return Verdict::Issue;
  if (m.Kind == "warning") return Verdict::Warning;
  return Verdict::None;
}

// The check of a message of the log named `logName`.
actionRunLogCheckOutput checkFrom(Verdict verdict, const sharedText& logName, const actionRunLogMessageOutput& m) {
  const auto& [name, status] = kVerdicts[static_cast<std::size_t>(verdict)];
  return {name, status, logName, m.LineStart, m.LineEnd, m.TimestampStart, m.TimestampEnd, m.Content};
}

}  // namespace

std::vector<actionRunInterestingMessageOutput> actionRunInterestingMessages(
    const std::vector<actionRunLogOutput>& logs) {
  // Which messages are interesting, found first so that the list is sized once.
  std::vector<bool> interesting;
  for (const auto& log : logs) {
    if (!log.Messages) continue;
    for (const auto& m : *log.Messages) interesting.push_back(actionRunLogMessageIsInteresting(m));
  }
  std::vector<actionRunInterestingMessageOutput> out;
  out.reserve(static_cast<std::size_t>(std::count(interesting.begin(), interesting.end(), true)));
  auto next = interesting.begin();
  for (const auto& log : logs) {
    if (!log.Messages) continue;
    // The messages of one log share one copy of its name.
    std::optional<sharedText> name;
    for (const auto& m : *log.Messages) {
      if (!*next++) continue;
      if (!name) name.emplace(log.Name);
      out.push_back({*name, m.LineStart, m.LineEnd, m.TimestampStart, m.TimestampEnd, m.Kind, m.Content});
    }
  }
  return out;
}

bool actionRunLogMessageIsInteresting(const actionRunLogMessageOutput& message) {
  if (message.Kind == "error") return true;
  return wordsOf(message, kInterestingWords) != 0;
}

std::uint32_t actionRunLogMessageWords(std::string_view content) { return loweredKeywords(content, kMessageWords); }

std::optional<actionRunLogCheckOutput> actionRunLogCheck(std::string_view logName,
                                                         const actionRunLogMessageOutput& message) {
  const Verdict verdict = checkVerdict(message);
  if (verdict == Verdict::None) return std::nullopt;
  return checkFrom(verdict, sharedText(std::string(logName)), message);
}

actionRunLogsSummaryOutput actionRunLogsSummary(const actionRunOutput* run, const std::vector<actionRunLogOutput>& logs,
                                                const std::vector<actionRunInterestingMessageOutput>& interesting,
                                                bool truncated) {
  actionRunLogsSummaryOutput summary;
  if (run != nullptr) summary.Status = run->Status;
  summary.TotalLogs = static_cast<std::int64_t>(logs.size());
  summary.InterestingCount = static_cast<std::int64_t>(interesting.size());
  summary.Truncated = truncated;
  // The verdicts first, so that the list of checks is sized once.
  std::vector<Verdict> verdicts;
  for (const auto& log : logs) {
    if (log.Lines) summary.TotalLines += static_cast<std::int64_t>(log.Lines->size());
    if (!log.Messages) continue;
    for (const auto& m : *log.Messages) verdicts.push_back(checkVerdict(m));
  }
  summary.Checks.reserve(verdicts.size() -
                         static_cast<std::size_t>(std::count(verdicts.begin(), verdicts.end(), Verdict::None)));
  auto next = verdicts.begin();
  for (const auto& log : logs) {
    if (!log.Messages) continue;
    // The checks of one log share one copy of its name.
    const sharedText name(log.Name);
    for (const auto& m : *log.Messages) {
      if (const Verdict verdict = *next++; verdict != Verdict::None)
        summary.Checks.push_back(checkFrom(verdict, name, m));
    }
  }
  return summary;
}

}  // namespace vorn
