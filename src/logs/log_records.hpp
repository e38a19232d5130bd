#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// The records of the CI log digest. They are built here, never decoded, and
// every key is always written.

// One line of a log: the text before its first space is the timestamp, the
// text after it the content (the whole line when it holds no space).
struct actionRunLogLineOutput {
  std::int64_t Line = 0;  // counted from 1
  std::string Timestamp;
  std::string Content;

  template <class F>
  void fields(F& f) {
    f("line", Line);
    f("timestamp", Timestamp);
    f("content", Content);
  }
};

// A run of consecutive non-blank lines that belong together.
struct actionRunLogMessageOutput {
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string TimestampStart;
  std::string TimestampEnd;
  std::string Kind;     // step, command, group, error, warning, success or info
  std::string Content;  // the lines' contents, untrimmed, joined with "\n"

  template <class F>
  void fields(F& f) {
    f("line_start", LineStart);
    f("line_end", LineEnd);
    f("timestamp_start", TimestampStart);
    f("timestamp_end", TimestampEnd);
    f("kind", Kind);
    f("content", Content);
  }
};

// The lines of one step: from its banner to the line before the next banner,
// or to the end of the log.
struct actionRunLogSectionOutput {
  std::string Name;
  std::int64_t StartLine = 0;
  std::int64_t EndLine = 0;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("start_line", StartLine);
    f("end_line", EndLine);
  }
};

// One file entry of a run's log archive. The three lists are absent (null)
// for an entry skipped because the budget was spent, and lists ([] when
// empty) for every entry that was read.
struct actionRunLogOutput {
  std::string Name;  // the entry's whole path as the archive stores it
  std::optional<std::vector<actionRunLogLineOutput>> Lines;
  std::optional<std::vector<actionRunLogMessageOutput>> Messages;
  std::optional<std::vector<actionRunLogSectionOutput>> Sections;
  bool Truncated = false;  // the budget cut the content or skipped the entry

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("lines", Lines);
    f("messages", Messages);
    f("sections", Sections);
    f("truncated", Truncated);
  }
};

// A message worth an agent's attention, tagged with the log it comes from.
struct actionRunInterestingMessageOutput {
  std::string Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string TimestampStart;
  std::string TimestampEnd;
  std::string Kind;
  std::string Content;

  template <class F>
  void fields(F& f) {
    f("log", Log);
    f("line_start", LineStart);
    f("line_end", LineEnd);
    f("timestamp_start", TimestampStart);
    f("timestamp_end", TimestampEnd);
    f("kind", Kind);
    f("content", Content);
  }
};

// One verdict read from a message: a test run, a linter result, the end of a
// job, an error or a warning.
struct actionRunLogCheckOutput {
  std::string Name;    // go test, golangci-lint, job, ci issue or ci warning
  std::string Status;  // success, failure, cancelled or warning
  std::string Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  std::string TimestampStart;
  std::string TimestampEnd;
  std::string Content;

  template <class F>
  void fields(F& f) {
    f("name", Name);
    f("status", Status);
    f("log", Log);
    f("line_start", LineStart);
    f("line_end", LineEnd);
    f("timestamp_start", TimestampStart);
    f("timestamp_end", TimestampEnd);
    f("content", Content);
  }
};

// The digest of one run's logs.
struct actionRunLogsSummaryOutput {
  std::string Status;  // the run's status; empty without a run
  std::int64_t TotalLogs = 0;
  std::int64_t TotalLines = 0;
  std::int64_t InterestingCount = 0;
  bool Truncated = false;
  std::vector<actionRunLogCheckOutput> Checks;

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

}  // namespace vorn
