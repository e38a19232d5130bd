#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/log_text.hpp"

namespace vorn {

// The records of the CI log digest. They are built here, never decoded, and
// every key is always written. Their texts view the log's own bytes, which
// the records that need them keep alive: a log of a million lines is one
// buffer and a table of views, not two million strings.

// One line of a log: the text before its first space is the timestamp, the
// text after it the content (the whole line when it holds no space). Its
// texts live as long as the list of lines it came from.
struct actionRunLogLineOutput {
  std::int64_t Line = 0;  // counted from 1
  logText Timestamp;
  logText Content;

  template <class F>
  void fields(F& f) {
    f("line", Line);
    f("timestamp", Timestamp);
    f("content", Content);
  }
};

// The lines of one log's text, in order, found as they are visited: the log
// keeps its text once, and a table of its lines would take as much memory
// again. The lines view the text, which copies of the list share.
class actionRunLogLines {
 public:
  // Visits the lines one by one; the line it shows is valid until it moves.
  class iterator {
   public:
    using value_type = actionRunLogLineOutput;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    const actionRunLogLineOutput& operator*() const { return line_; }
    const actionRunLogLineOutput* operator->() const { return &line_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    friend class actionRunLogLines;
    explicit iterator(std::string_view text);
    void advance();

    std::string_view rest_;  // the text after the line shown
    bool more_ = false;      // rest_ holds a line, if only an empty one
    bool done_ = true;
    actionRunLogLineOutput line_;
  };

  actionRunLogLines() = default;
  // The lines of `text` (see parseActionRunLogLines), which `owner` keeps alive.
  actionRunLogLines(std::string_view text, std::shared_ptr<const void> owner);

  iterator begin() const { return iterator(lines_); }
  std::default_sentinel_t end() const { return {}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Line i + 1, found by a scan from the start. Error: none, i is below size().
  actionRunLogLineOutput operator[](std::size_t i) const;
  // The whole text that the lines view, and what keeps it alive.
  std::string_view text() const { return text_; }
  const std::shared_ptr<const void>& owner() const { return owner_; }

 private:
  std::string_view text_;
  std::shared_ptr<const void> owner_;
  std::string_view lines_;  // the text without its final "\n"
  std::size_t count_ = 0;
};

// A run of consecutive non-blank lines that belong together. The timestamps
// view bytes that the content keeps alive.
struct actionRunLogMessageOutput {
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  logText TimestampStart;
  logText TimestampEnd;
  logText Kind;        // step, command, group, error, warning, success or info
  sharedText Content;  // the lines' contents, untrimmed, joined with "\n"
  // The digest's keywords that the lower-cased content holds, found once
  // when the message is made (see actionRunLogMessageWords); kUnscanned
  // for a message made another way. Not printed.
  std::uint32_t Words = kUnscanned;

  static constexpr std::uint32_t kUnscanned = std::uint32_t{1} << 31;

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
  std::optional<actionRunLogLines> Lines;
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
// It shares the message's bytes, and the log's name with the other messages
// of its log.
struct actionRunInterestingMessageOutput {
  sharedText Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  logText TimestampStart;
  logText TimestampEnd;
  logText Kind;
  sharedText Content;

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
// job, an error or a warning. It shares the message's bytes.
struct actionRunLogCheckOutput {
  logText Name;    // go test, golangci-lint, job, ci issue or ci warning
  logText Status;  // success, failure, cancelled or warning
  sharedText Log;
  std::int64_t LineStart = 0;
  std::int64_t LineEnd = 0;
  logText TimestampStart;
  logText TimestampEnd;
  sharedText Content;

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
