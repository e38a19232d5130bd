#include "logs/log_digest.hpp"

#include "core/text.hpp"
#include "logs/log_lines.hpp"
#include "logs/lowered_keywords.hpp"

namespace vorn {

namespace {

constexpr KeywordFilter kInterestingWords = keywordFilter(keywordSet(Keyword::Error, Keyword::Failed, Keyword::Failure, Keyword::Panic, Keyword::ExitStatus,
               Keyword::NotFound, Keyword::NoSuchFile, Keyword::PermissionDenied, Keyword::Cannot,
               Keyword::Undefined, Keyword::Unsupported, Keyword::TimedOut, Keyword::Timeout, Keyword::WarningColon));
constexpr KeywordSet kJobWords = keywordSet(Keyword::JobSucceeded, Keyword::JobFailed, Keyword::JobCancelled);
// The job words count only in a message that begins with the chequered flag.
constexpr KeywordFilter kCheckWords = keywordFilter(kJobWords | keywordBit(Keyword::ExitStatus));

// The name and status of the check that a message reports, if any.
std::optional<std::pair<std::string_view, std::string_view>> checkVerdict(const actionRunLogMessageOutput& m) {
  const std::string_view t = trimSpace(m.Content);
  if (t.starts_with(kGoTestOK)) return {{"go test", "success"}};
  if (t == kNoLintIssues) return {{"golangci-lint", "success"}};
  const bool error = m.Kind == "error";
  const bool jobResult = t.starts_with(kChequeredFlag);
  // An error needs no scan unless it may be a job's result line.
  const KeywordSet found = error && !jobResult ? 0 : loweredKeywords(t, kCheckWords) & (jobResult ? ~0u : ~kJobWords);
  if ((found & keywordBit(Keyword::JobSucceeded)) != 0) return {{"job", "success"}};
  if ((found & keywordBit(Keyword::JobFailed)) != 0) return {{"job", "failure"}};
  if ((found & keywordBit(Keyword::JobCancelled)) != 0) return {{"job", "cancelled"}};
  if (error || (found & keywordBit(Keyword::ExitStatus)) != 0) return {{"ci issue", "failure"}};
  if (m.Kind == "warning") return {{"ci warning", "warning"}};
  return std::nullopt;
}

}  // namespace

std::vector<actionRunInterestingMessageOutput> actionRunInterestingMessages(
    const std::vector<actionRunLogOutput>& logs) {
  std::vector<actionRunInterestingMessageOutput> out;
  for (const auto& log : logs) {
    if (!log.Messages) continue;
    for (const auto& m : *log.Messages) {
      if (!actionRunLogMessageIsInteresting(m)) continue;
      out.push_back({log.Name, m.LineStart, m.LineEnd, m.TimestampStart, m.TimestampEnd, m.Kind, m.Content});
    }
  }
  return out;
}

bool actionRunLogMessageIsInteresting(const actionRunLogMessageOutput& message) {
  if (message.Kind == "error") return true;
  return loweredKeywords(message.Content, kInterestingWords, kInterestingWords.wanted) != 0;
}

std::optional<actionRunLogCheckOutput> actionRunLogCheck(std::string_view logName,
                                                         const actionRunLogMessageOutput& message) {
  auto verdict = checkVerdict(message);
  if (!verdict) return std::nullopt;
  return actionRunLogCheckOutput{std::string(verdict->first), std::string(verdict->second), std::string(logName),
                                 message.LineStart,           message.LineEnd,
                                 message.TimestampStart,      message.TimestampEnd,
                                 message.Content};
}

actionRunLogsSummaryOutput actionRunLogsSummary(const actionRunOutput* run, const std::vector<actionRunLogOutput>& logs,
                                                const std::vector<actionRunInterestingMessageOutput>& interesting,
                                                bool truncated) {
  actionRunLogsSummaryOutput summary;
  if (run != nullptr) summary.Status = run->Status;
  summary.TotalLogs = static_cast<std::int64_t>(logs.size());
  summary.InterestingCount = static_cast<std::int64_t>(interesting.size());
  summary.Truncated = truncated;
  for (const auto& log : logs) {
    if (log.Lines) summary.TotalLines += static_cast<std::int64_t>(log.Lines->size());
    if (!log.Messages) continue;
    for (const auto& m : *log.Messages) {
      if (auto check = actionRunLogCheck(log.Name, m)) summary.Checks.push_back(std::move(*check));
    }
  }
  return summary;
}

}  // namespace vorn
