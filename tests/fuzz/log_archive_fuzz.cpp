// The log archive reader and the whole digest, as `pr logs` runs them: the
// archive read under a small budget and under the command's 1 MiB, the
// interesting messages, the summary, and the document written.
//
// Input: an input that starts with "PK" is the archive as the forge sends
// it. Any other input is turned into a well-formed archive first, so that
// the fuzzer reaches the digest without forging checksums: entries separated
// by NUL bytes, each a name, a line feed and the log's text, stored as they
// are (a name ending in "/" is a directory).
//
// Properties: the document is valid UTF-8 JSON; the budget bounds the text
// kept; an entry is either read (lines, messages and sections) or skipped
// and marked truncated; what a small budget reads whole, the large one reads
// the same; the summary counts what the document holds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/envelope.hpp"
#include "core/io.hpp"
#include "fuzz_support.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "logs/log_archive.hpp"
#include "logs/log_digest.hpp"
#include "logs/pull_logs.hpp"
#include "zip_builder.hpp"

namespace {

using vorn::fuzz::require;

constexpr std::int64_t kSmallBudget = 300;

std::string archiveOf(std::string_view input) {
  if (input.starts_with("PK")) return std::string(input);
  std::vector<vorn::testkit::RawEntry> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    std::string_view piece = input.substr(start, end - start);
    const std::size_t nl = std::min(piece.find('\n'), piece.size());
    vorn::testkit::RawEntry e;
    e.name = std::string(piece.substr(0, nl));
    e.content = std::string(piece.substr(std::min(nl + 1, piece.size())));
    entries.push_back(std::move(e));
    if (end == input.size()) break;
    start = end + 1;
  }
  return vorn::testkit::zipOf(entries);
}

void checkParsed(const vorn::parsedActionRunLogs& parsed, std::int64_t budget) {
  std::int64_t kept = 0;
  bool anyTruncated = false;
  for (const auto& log : parsed.Logs) {
    anyTruncated = anyTruncated || log.Truncated;
    const bool read = log.Lines.has_value();
    require(log.Messages.has_value() == read && log.Sections.has_value() == read,
            "an entry has all three lists or none", log.Name);
    require(read || log.Truncated, "a skipped entry is marked truncated", log.Name);
    if (!read) continue;
    for (const auto& line : *log.Lines) kept += static_cast<std::int64_t>(line.Timestamp.size() + line.Content.size());
  }
  require(anyTruncated == parsed.Truncated, "the archive is truncated when an entry is");
  require(kept <= budget, "the text kept stays within the budget");
}

// The document `pr logs` prints for the parsed logs; checked, and returned.
std::string document(vorn::parsedActionRunLogs parsed, const vorn::actionRunOutput* run) {
  vorn::pullRequestLogsOutput out;
  out.Envelope = vorn::successEnvelope({"forge.example", "owner", "repo"});
  out.Number = 9;
  out.HeadSHA = "abc123";
  out.InterestingMessages = vorn::actionRunInterestingMessages(parsed.Logs);
  out.Summary = vorn::actionRunLogsSummary(run, parsed.Logs, out.InterestingMessages, parsed.Truncated);
  if (run) out.CIRun = *run;
  out.Logs = std::move(parsed.Logs);
  out.Truncated = parsed.Truncated;

  require(out.Summary.TotalLogs == static_cast<std::int64_t>(out.Logs.size()), "the summary counts every log");
  require(out.Summary.InterestingCount == static_cast<std::int64_t>(out.InterestingMessages.size()),
          "the summary counts every interesting message");
  require(out.Summary.Truncated == out.Truncated, "the summary tells the truncation");

  vorn::StringWriter w;
  require(vorn::writeJSON(w, out).has_value(), "the document is written");
  require(vorn::fuzz::isValidUTF8(w.text), "the document is valid UTF-8");
  auto value = vorn::json::parse(w.text, vorn::json::ParseMode::WholeInput);
  require(value.has_value(), "the document is one JSON value", value ? "" : value.error().message);
  return w.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = archiveOf(std::string_view(reinterpret_cast<const char*>(data), size));
  vorn::actionRunOutput run;
  run.ID = 7;
  run.Status = "failure";

  auto small = vorn::parseActionRunLogs(archive, kSmallBudget);
  auto large = vorn::parseActionRunLogs(archive, vorn::kLogBudget);
  if (small) {
    checkParsed(*small, kSmallBudget);
    document(*small, nullptr);
  }
  if (large) {
    checkParsed(*large, vorn::kLogBudget);
    document(*large, &run);
  }
  if (small && large) {
    require(small->Logs.size() == large->Logs.size(), "both budgets list the same entries");
    for (std::size_t i = 0; i < small->Logs.size(); ++i) {
      const auto& a = small->Logs[i];
      const auto& b = large->Logs[i];
      require(a.Name == b.Name, "both budgets list the same entries", a.Name);
      if (a.Lines && !a.Truncated) {
        require(vorn::json::encodeCompact(a) == vorn::json::encodeCompact(b), "an entry read whole reads the same",
                a.Name);
      }
    }
  }
  return 0;
}
