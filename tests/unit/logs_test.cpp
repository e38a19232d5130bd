/*
 * Pins the handling of CI job logs stage by stage, from zip bytes or plain text to the summary of
 * a run. The stages feed each other: parseActionRunLogs reads archive entries within a byte
 * budget, parseActionRunLogLines splits a text, actionRunLogMessages and actionRunLogSections
 * group its lines, and the check, interest and summary functions judge the messages. Many
 * expectations are whole JSON texts, so field names, field order and the difference between null
 * and an empty list are part of the contract. The tests share no mutable state; each builds its
 * own texts, archives or fake network.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/io.hpp"
#include "core/quote.hpp"
#include "json/write.hpp"
#include "logs/log_archive.hpp"
#include "logs/log_digest.hpp"
#include "logs/log_lines.hpp"
#include "test_support.hpp"
#include "zip_builder.hpp"

namespace vorn {
namespace {

using testkit::deflateRaw;
using testkit::FakeDeps;
using testkit::RawEntry;
using testkit::zipOf;

// Encodes without indentation, so a table can hold the expected record as one string and a single
// comparison covers the names, order and values of all its fields.
template <class T>
std::string compact(const T& v) {
  return json::encodeCompact(v);
}

// ---- lines ----

struct LinesCase {
  std::string text;
  // The expected lines as compact JSON. The line numbers in it start at 1.
  std::string printed;
};

// One newline at the end of the text closes the last line and opens no other: "x\n\n" is two
// lines, the second empty, and "\n" alone is none. In each line the first space is dropped and
// parts timestamp from content, so "T1  two" keeps one blank in " two". A line without a space is
// all content with an empty timestamp, and a carriage return stays in the content.
TEST(LogLines, SplitAtNewlinesAndCutAtTheFirstSpace) {
  const LinesCase cases[] = {
      {"", "[]"},
      {"\n", "[]"},
      {"a b\n", R"([{"line":1,"timestamp":"a","content":"b"}])"},
      {"x\n\n", R"([{"line":1,"timestamp":"","content":"x"},{"line":2,"timestamp":"","content":""}])"},
      {"T1  two", R"([{"line":1,"timestamp":"T1","content":" two"}])"},
      {"T1\r\nT2 b\r\n", R"([{"line":1,"timestamp":"","content":"T1\r"},{"line":2,"timestamp":"T2","content":"b\r"}])"},
      {" lead", R"([{"line":1,"timestamp":"","content":"lead"}])"},
      {"a\n\n\nb c d", R"([{"line":1,"timestamp":"","content":"a"},{"line":2,"timestamp":"","content":""},)"
                       R"({"line":3,"timestamp":"","content":""},{"line":4,"timestamp":"b","content":"c d"}])"},
      // Only the space cuts: a tab or a no-break space is part of the word.
      {"T1\tx\xc2\xa0y z", "[{\"line\":1,\"timestamp\":\"T1\\tx\xc2\xa0y\",\"content\":\"z\"}]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(parseActionRunLogLines(c.text)), c.printed) << quote(c.text);
  }
}

// ---- starters and kinds ----

struct LineCase {
  // The content as it stands after the timestamp was cut off, with its leading blanks. Both
  // functions under test get it untrimmed and have to trim for themselves.
  std::string content;
  // Whether the line opens a new message even while another one is open.
  bool starts;
  // Judged apart from starts: "error: lower case" has the kind "error" and yet opens nothing, so
  // it can continue a message.
  std::string kind;
};

// The order of the rules decides where several match. "##[error]boom" is a group, "[command]make
// 2>&1 | tee error.log" is a command in spite of the word "error", and "error and warning" is an
// error. A changed order would show up in these rows first.
TEST(LogMessageKind, StartersAndKindsOfOneLine) {
  // Starters are compared byte for byte after trimming, while the error and warning words ignore
  // letter case. Hence the near misses: "ok" needs two spaces and a tab after it, "0 issues." must
  // be the whole line, and "--- FAIL" needs its colon. "Failure" is not among the words that make
  // the kind "error", so the line with the cross mark stays "info".
  const LineCase cases[] = {
      // Every starter, with the kind that the line gives.
      {"\xe2\xad\x90 Run actions/checkout@v4", true, "step"},
      {"##[group]Run make", true, "group"},
      {"##[error]boom", true, "group"},  // the group rule comes before the error rule
      {"[command]/usr/bin/git version", true, "command"},
      {"[command]make 2>&1 | tee error.log", true, "command"},
      {"::add-mask::***", true, "info"},
      {"\xf0\x9f\x8f\x81  Job succeeded", true, "success"},
      {"\xf0\x9f\x8f\x81  Job failed", true, "error"},
      {"\xf0\x9f\x8f\x81  Job cancelled", true, "info"},
      {"\xf0\x9f\x8f\x81  JOB SUCCEEDED", true, "success"},
      {"\xf0\x9f\x9a\x80  Start image=node:20", true, "info"},
      {"\xe2\x9c\x85  Success - Main Run tests", true, "success"},
      {"\xe2\x9d\x8c  Failure - Main Run tests", true, "info"},
      {"\xf0\x9f\x90\xb3  docker pull image=node:20", true, "info"},
      {"\xe2\x98\x81\xef\xb8\x8f  git clone", true, "info"},
      {"\xe2\x9d\x93 add-matcher", true, "info"},
      {"\xe2\x9a\x99 env", true, "info"},
      {"\xe2\x9a\x99\xef\xb8\x8f env", true, "info"},  // the gear's bytes begin the line
      {"forgejo(version: v9)", true, "info"},
      {"workflow prepared", true, "info"},
      {"Syncing repository: owner/repo", true, "info"},
      {"Error: Process completed with exit code 1.", true, "error"},
      {"FAIL\texample.com/pkg\t0.01s", true, "error"},
      {"FAILED", true, "error"},
      {"panic: runtime error", true, "error"},
      {"ok  \texample.com/pkg\t0.01s", true, "success"},
      {"--- FAIL: TestLogin (0.02s)", true, "error"},
      {"    --- FAIL: TestLogin/expired (0.00s)", true, "error"},
      {"0 issues.", true, "success"},
      // Trimming with Unicode white space, then byte-exact prefixes.
      {"  \xe2\xad\x90 Run make", true, "step"},
      {"\xe3\x80\x80##[endgroup]", true, "group"},
      {"\xc2\xa0"
       "Error: x",
       true, "error"},
      {"error: lower case", false, "error"},
      {"\xe2\x98\x81 cloud without the selector", false, "info"},
      {"ok \tpkg", false, "info"},
      {"0 issues. found", false, "info"},
      {"0 Issues.", false, "info"},
      {"Fail", false, "info"},
      {"--- PASS: TestLogin (0.02s)", false, "info"},
      {"--- FAIL TestLogin", false, "info"},
      {"--- fail: TestLogin", false, "info"},
      // The error rule's keywords, in any letter case.
      {"no errors", false, "error"},
      {"build FAILED", false, "error"},
      {"goroutine PANIC", false, "error"},
      {"Exit Status 2", false, "error"},
      {"error and warning", false, "error"},
      // Warnings: the word anywhere, or a line that begins with "hint:".
      {"Warning: disk", false, "warning"},
      {"deprecation warning", false, "warning"},
      {"HINT: try x", false, "warning"},
      {"\xc2\xa0hint: trimmed first", false, "warning"},
      {"see hint: later", false, "info"},
      // Successes.
      {"Success - all done", false, "success"},
      {"Success -all done", false, "info"},
      {"success - lower case", false, "info"},
      {"plain text", false, "info"},
      {"\xf0\x9f\x8f\x81", true, "info"},
      // Non-ASCII characters that lower-case to ASCII: U+0130 to "i".
      {"FA\xc4\xb0LED", false, "error"},
      {"WARN\xc4\xb0NG", false, "warning"},
      {"H\xc4\xb0NT: x", false, "warning"},
      // Characters that only look alike stay apart: U+0131 dotless i, U+212A
      // KELVIN SIGN (it lowers to "k", which no rule uses), a fullwidth E.
      {"fa\xc4\xb1led", false, "info"},
      {"\xe2\x84\xaa"
       "ERNEL",
       false, "info"},
      {"\xef\xbc\xa5RROR", false, "info"},
      // Bytes that are not UTF-8 are neither space nor letters.
      {"\xff"
       "Error: x",
       false, "error"},
      {"\xe2\x84 ERR\xc4"
       "OR",
       false, "info"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(actionRunLogStartsMessage(c.content), c.starts) << quote(c.content);
    EXPECT_EQ(actionRunLogMessageKind(c.content), c.kind) << quote(c.content);
  }
}

// The second argument has to be the lowered form of the first, because the function does not lower
// it: passing the raw text twice loses the flag's verdict. Only the verdict after the flag is
// looked up in that form. The "Success - " prefix is matched in the raw text, which is why a
// lower-case "success - " line is plain "info" in the table above.
TEST(LogMessageKind, SuccessTakesTheLoweredForm) {
  const std::string flag = "\xf0\x9f\x8f\x81";
  EXPECT_TRUE(actionRunLogMessageIsSuccess(flag + " Job SUCCEEDED", flag + " job succeeded"));
  EXPECT_FALSE(actionRunLogMessageIsSuccess(flag + " Job SUCCEEDED", flag + " Job SUCCEEDED"));
  EXPECT_FALSE(actionRunLogMessageIsSuccess("Job succeeded", "job succeeded"));
  EXPECT_TRUE(actionRunLogMessageIsSuccess("ok  \tpkg", "ok  \tpkg"));
  EXPECT_TRUE(actionRunLogMessageIsSuccess("0 issues.", "0 issues."));
  EXPECT_TRUE(actionRunLogMessageIsSuccess("\xe2\x9c\x85 done", "\xe2\x9c\x85 done"));
  EXPECT_TRUE(actionRunLogMessageIsSuccess("Success - x", "success - x"));
  EXPECT_FALSE(actionRunLogMessageIsSuccess("Successful", "successful"));
}

// ---- messages and sections ----

struct TextCase {
  // A whole log text, with the timestamp at the start of each line. The message and the section
  // tests both use this type.
  std::string text;
  // The messages or the sections made from the text, as compact JSON.
  std::string printed;
};

TEST(LogMessages, RunsOfNonBlankLines) {
  const TextCase cases[] = {
      {"", "[]"},
      {"T1 \nT2 \t\nT3 \xe2\x80\x83", "[]"},
      {"T1 A\nT2 B\nT3 \nT4 C",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2","kind":"info","content":"A\nB"},)"
       R"({"line_start":4,"line_end":4,"timestamp_start":"T4","timestamp_end":"T4","kind":"info","content":"C"}])"},
      // Continuing lines keep their leading blanks.
      {"T1 Error: x\nT2   at y",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2","kind":"error",)"
       R"("content":"Error: x\n  at y"}])"},
      // An "info" message takes the kind of a later line; any other kind stays.
      {"T1 building\nT2 compile error",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2","kind":"error",)"
       R"("content":"building\ncompile error"}])"},
      {"T1 ok  \tpkg\nT2 see error above",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2","kind":"success",)"
       R"("content":"ok  \tpkg\nsee error above"}])"},
      {"T1 preparing\nT2 Success - all done\nT3 a warning",
       R"([{"line_start":1,"line_end":3,"timestamp_start":"T1","timestamp_end":"T3","kind":"success",)"
       R"("content":"preparing\nSuccess - all done\na warning"}])"},
      // A starter closes the open message; a blank line closes it too, and
      // the next line opens one whatever it holds.
      {"T1 compiling\nT2 FAIL\tpkg\nT3 more\nT4 \nT5 tail",
       R"([{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1","kind":"info","content":"compiling"},)"
       R"({"line_start":2,"line_end":3,"timestamp_start":"T2","timestamp_end":"T3","kind":"error","content":"FAIL\tpkg\nmore"},)"
       R"({"line_start":5,"line_end":5,"timestamp_start":"T5","timestamp_end":"T5","kind":"info","content":"tail"}])"},
      // A failed go test after the passing packages is a message of its own,
      // with its indented assertions, and not the last package's success.
      {"T1 ok  \tpkg/a\t0.01s\nT2 --- FAIL: TestX (0.02s)\nT3     x_test.go:42: expected 3, got 4\nT4 FAIL",
       R"([{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1","kind":"success",)"
       R"("content":"ok  \tpkg/a\t0.01s"},)"
       R"({"line_start":2,"line_end":3,"timestamp_start":"T2","timestamp_end":"T3","kind":"error",)"
       R"("content":"--- FAIL: TestX (0.02s)\n    x_test.go:42: expected 3, got 4"},)"
       R"({"line_start":4,"line_end":4,"timestamp_start":"T4","timestamp_end":"T4","kind":"error","content":"FAIL"}])"},
      // A line without a space is all content, and takes part.
      {"2024-05-01T10:00:00Z\nT2 x",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"","timestamp_end":"T2","kind":"info",)"
       R"("content":"2024-05-01T10:00:00Z\nx"}])"},
      {"T1 [command]go test ./...\nT2 error: x",
       R"([{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2","kind":"command",)"
       R"("content":"[command]go test ./...\nerror: x"}])"},
  };
  // The texts go through the line parser first, so these cases also depend on how it cuts the
  // timestamp off.
  for (const auto& c : cases) {
    EXPECT_EQ(compact(actionRunLogMessages(parseActionRunLogLines(c.text))), c.printed) << quote(c.text);
  }
}

// Guards the joining of a long stack trace: 20,000 lines that start nothing must all land in the
// message opened by the first line, in order and with none lost.
TEST(LogMessages, ManyContinuingLinesMakeOneMessage) {
  std::string text = "T0 Error: first\n";
  std::string content = "Error: first";
  for (int i = 1; i <= 20000; ++i) {
    // Three blanks follow the timestamp. The parser takes the first as the cut, so two remain in
    // the content, as the expected text below has them.
    text += "T" + std::to_string(i) + "   at frame " + std::to_string(i) + "\n";
    content += "\n  at frame " + std::to_string(i);
  }
  auto messages = actionRunLogMessages(parseActionRunLogLines(text));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].LineEnd, 20001);
  EXPECT_EQ(messages[0].TimestampEnd, "T20000");
  EXPECT_EQ(messages[0].Content, content);
}

// Builds a log of count lines, "T1 line", "T2 line" and so on, in which the given line numbers get
// other content. The numbers start at 1. One outside the range has no effect, and if a number is
// given twice the later entry wins, since the search runs on to the end of the list.
std::string lines(int count, std::initializer_list<std::pair<int, std::string>> special) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    std::string content = "line";
    for (const auto& [at, s] : special) {
      if (at == i) content = s;
    }
    text += "T" + std::to_string(i) + " " + content + "\n";
  }
  return text;
}

TEST(LogSections, StepBannersCutTheLog) {
  // The space at the end is part of the banner: a line that holds just the star and "Run" opens no
  // section.
  const std::string banner = "\xe2\xad\x90 Run ";
  const TextCase cases[] = {
      {lines(10, {{3, banner + " Build "}, {7, banner + "Test"}}),
       R"([{"name":"Build","start_line":3,"end_line":6},{"name":"Test","start_line":7,"end_line":10}])"},
      {lines(4, {{4, banner + "Last"}}), R"([{"name":"Last","start_line":4,"end_line":4}])"},
      {lines(2, {{1, banner + "   "}}), R"([{"name":"","start_line":1,"end_line":2}])"},
      // The section test does not trim: an indented banner is only a message.
      {lines(3, {{2, "  " + banner + "x"}}), "[]"},
      {lines(3, {{2, "\xe2\xad\x90 Run"}}), "[]"},
      {"", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compact(actionRunLogSections(parseActionRunLogLines(c.text))), c.printed) << quote(c.text);
  }
  // The same indented banner seen by the message rules, which do trim: it yields the kind "step"
  // although it cuts no section. The two tests for a banner differ on purpose here, so sharing one
  // helper between them would break one of the expectations.
  auto indented = actionRunLogMessages(parseActionRunLogLines("T1   " + banner + "x"));
  ASSERT_EQ(indented.size(), 1u);
  EXPECT_EQ(indented[0].Kind, "step");
}

// ---- interesting messages and checks ----

struct DigestCase {
  std::string text;  // one log text that makes exactly one message
  // The kind of the whole message, which may come from a line after the first.
  std::string kind;
  // Independent of check: "file not found" is interesting and yields no check, while a succeeded
  // job yields a check and is not interesting.
  bool interesting;
  std::string check;  // "name/status", or empty for none
};

// One message yields at most one check, so the order of the rules matters. After the flag, success
// is looked for before failure and failure before cancellation, anywhere in the message: "Job
// failed" followed by "but job succeeded" gives job/success. The passing package line wins over a
// later "exit status 1", which still makes the message interesting. "0 issues." counts for the
// linter only when it is the whole trimmed content.
TEST(LogChecks, VerdictsAndInterestOfOneMessage) {
  const std::string flag = "\xf0\x9f\x8f\x81";
  // The two "##[...]" rows have the kind "group" and yield no check, although they hold the words
  // "warning" and "error". A command that ends in "Exit Status 2" keeps its kind but is still a
  // failure.
  const DigestCase cases[] = {
      {"T " + flag + "  Job succeeded", "success", false, "job/success"},
      {"T " + flag + "  Job failed", "error", true, "job/failure"},  // before "ci issue"
      {"T " + flag + "  Job cancelled", "info", false, "job/cancelled"},
      {"T " + flag + "  Job failed\nT but job succeeded", "error", true, "job/success"},
      {"T " + flag + "  Job cancelled\nT job failed too", "error", true, "job/failure"},
      {"T " + flag + "  Job ended", "info", false, ""},
      {"T FAIL\tpkg", "error", true, "ci issue/failure"},
      {"T ok  \tpkg\nT exit status 1", "success", true, "go test/success"},
      {"T 0 issues.", "success", false, "golangci-lint/success"},
      {"T 0 issues.\nT more", "success", false, ""},
      {"T \xc2\xa0"
       "0 issues.\xe2\x80\x83",
       "success", false, "golangci-lint/success"},
      {"T Warning deprecated flag", "warning", false, "ci warning/warning"},
      {"T warning: deprecated", "warning", true, "ci warning/warning"},
      {"T hint: use x", "warning", false, "ci warning/warning"},
      {"T file not found", "info", true, ""},
      {"T [command]make\nT Exit Status 2", "command", true, "ci issue/failure"},
      {"T ##[warning]careful", "group", false, ""},
      {"T ##[error]boom", "group", true, ""},
      {"T building\nT exit status 2", "error", true, "ci issue/failure"},
      {"T all good", "info", false, ""},
  };
  for (const auto& c : cases) {
    auto messages = actionRunLogMessages(parseActionRunLogLines(c.text));
    // A case that split into two messages would be judged by its first part alone, so this stops
    // the test before the comparisons below mislead.
    ASSERT_EQ(messages.size(), 1u) << quote(c.text);
    const auto& m = messages[0];
    EXPECT_EQ(m.Kind, c.kind) << quote(c.text);
    EXPECT_EQ(actionRunLogMessageIsInteresting(m), c.interesting) << quote(c.text);
    auto check = actionRunLogCheck("job.log", m);
    // No check is shown as an empty string, so absence and the wrong verdict are compared in the
    // same way.
    EXPECT_EQ(check ? check->Name + "/" + check->Status : "", c.check) << quote(c.text);
    // A message made another way, its words not found in advance, gets the same answers.
    auto unscanned = m;
    // Kind and content stay as they were. Any answer that changes after this line can only come
    // from a stored result that disagrees with a fresh look at the content.
    unscanned.Words = actionRunLogMessageOutput::kUnscanned;
    EXPECT_EQ(actionRunLogMessageIsInteresting(unscanned), c.interesting) << quote(c.text);
    check = actionRunLogCheck("job.log", unscanned);
    EXPECT_EQ(check ? check->Name + "/" + check->Status : "", c.check) << quote(c.text);
  }
}

// Matching may trim and lower the text, but the check has to carry the message as it was: the
// blanks at both ends, the capital letter, the line range and the timestamps all reappear. The
// log's name is the one thing that comes from outside the message.
TEST(LogChecks, CopiesTheMessage) {
  // Built by position, in the order in which the fields are declared. Words is not listed and
  // keeps its default.
  actionRunLogMessageOutput m{3, 4, "T3", "T4", "error", "  Error: x\n  at y "};
  auto check = actionRunLogCheck("build-7-attempt-1.log", m);
  ASSERT_TRUE(check);
  EXPECT_EQ(compact(*check),
            R"({"name":"ci issue","status":"failure","log":"build-7-attempt-1.log","line_start":3,"line_end":4,)"
            R"("timestamp_start":"T3","timestamp_end":"T4","content":"  Error: x\n  at y "})");
}

TEST(LogInteresting, FourteenKeywordsInAnyLetterCase) {
  // The last entry is no keyword of its own. It is "permission denied" written with U+0130, which
  // has to lower to a plain "i" for the match to succeed.
  const std::string keywords[] = {"ERROR",
                                  "Failed",
                                  "FAILURE",
                                  "Panic",
                                  "EXIT STATUS",
                                  "Not Found",
                                  "No Such File",
                                  "PERMISSION DENIED",
                                  "CanNot",
                                  "UNDEFINED",
                                  "Unsupported",
                                  "TIMED OUT",
                                  "TimeOut",
                                  "WARNING:",
                                  "PERM\xc4\xb0SS\xc4\xb0ON DEN\xc4\xb0"
                                  "ED"};
  for (const auto& k : keywords) {
    // The kind is "info" and the word stands on the second line, so neither the kind nor a look at
    // the first line alone could make this message interesting.
    actionRunLogMessageOutput m{1, 2, "", "", "info", "first line\nsee " + k + " here"};
    EXPECT_TRUE(actionRunLogMessageIsInteresting(m)) << k;
    // The same question is asked twice, first without words found in advance and then with them;
    // both ways have to recognise each keyword.
    m.Words = actionRunLogMessageWords(m.Content.view());  // as the messages of a log have them
    EXPECT_TRUE(actionRunLogMessageIsInteresting(m)) << k;
  }
  // Near misses: "fail" is shorter than "failed" and "failure", "time out" is neither "timeout"
  // nor "timed out", and "warning" lacks its colon. The last entry is the exception and is
  // interesting. A combining accent follows "cannot", but the match looks at the characters as
  // stored, not at what a reader sees as one letter.
  const std::string dull[] = {"warning without colon", "time out", "no such", "fail", "cannot\xcc\x81"};
  for (const auto& d : dull) {
    actionRunLogMessageOutput m{1, 1, "", "", "info", d};
    EXPECT_EQ(actionRunLogMessageIsInteresting(m), d == "cannot\xcc\x81") << d;
    m.Words = actionRunLogMessageWords(d);
    EXPECT_EQ(actionRunLogMessageIsInteresting(m), d == "cannot\xcc\x81") << d;
  }
  // The kind "error" alone is enough; "warning" is not.
  EXPECT_TRUE(actionRunLogMessageIsInteresting({1, 1, "", "", "error", "quiet"}));
  // The word "warning:" in the content counts, whereas the kind "warning" does not, so a
  // deprecation notice without the colon stays out of the list.
  EXPECT_FALSE(actionRunLogMessageIsInteresting({1, 1, "", "", "warning", "quiet"}));
}

// ---- the digest of a run ----

actionRunLogOutput readLog(std::string name, const std::string& text) {
  // Fills a record from a text without going through an archive. Messages and sections are both
  // derived from the same lines, so Lines has to be set before them. Truncated keeps its default.
  actionRunLogOutput log;
  log.Name = std::move(name);
  log.Lines = parseActionRunLogLines(text);
  log.Messages = actionRunLogMessages(*log.Lines);
  log.Sections = actionRunLogSections(*log.Lines);
  return log;
}

// The four logs cover a log with several messages, one that was read but is empty, one whose two
// lines are two messages, and one that was skipped. Results follow the order of the logs and,
// within a log, the order of the lines.
TEST(LogSummary, DigestsEveryLogInOrder) {
  std::vector<actionRunLogOutput> logs = {
      readLog("build-1-attempt-1.log",
              "T1 ok  \tpkg/a\n"
              "T2 \n"
              "T3 FAIL\tpkg/b\n"
              "T4 \n"
              "T5 \xf0\x9f\x8f\x81  Job failed\n"),
      readLog("empty.log", ""),
      readLog("lint-2-attempt-1.log", "T1 no such file\nT2 0 issues."),
  };
  // A skipped log has no lines at all, as opposed to an empty list. The digest has to cope with
  // the unset fields: this log adds one to total_logs and nothing to total_lines, which is 5 + 0 +
  // 2 = 7.
  actionRunLogOutput skipped;
  skipped.Name = "late.log";
  skipped.Truncated = true;
  logs.push_back(skipped);

  // Three of the five messages qualify. The passing package and "0 issues." do not, yet both
  // appear among the checks below, because a check also records success.
  auto interesting = actionRunInterestingMessages(logs);
  EXPECT_EQ(
      compact(interesting),
      R"([{"log":"build-1-attempt-1.log","line_start":3,"line_end":3,"timestamp_start":"T3","timestamp_end":"T3",)"
      R"("kind":"error","content":"FAIL\tpkg/b"},)"
      R"({"log":"build-1-attempt-1.log","line_start":5,"line_end":5,"timestamp_start":"T5","timestamp_end":"T5",)"
      R"("kind":"error","content":"🏁  Job failed"},)"
      R"({"log":"lint-2-attempt-1.log","line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
      R"("kind":"info","content":"no such file"}])");

  actionRunOutput run;
  run.Status = "failure";
  StringWriter out;
  // The list of interesting messages is passed in and supplies interesting_count, while the checks
  // are worked out from the logs themselves.
  ASSERT_TRUE(writeJSON(out, actionRunLogsSummary(&run, logs, interesting, true)));
  EXPECT_EQ(out.text, R"({
  "status": "failure",
  "total_logs": 4,
  "total_lines": 7,
  "interesting_count": 3,
  "truncated": true,
  "checks": [
    {
      "name": "go test",
      "status": "success",
      "log": "build-1-attempt-1.log",
      "line_start": 1,
      "line_end": 1,
      "timestamp_start": "T1",
      "timestamp_end": "T1",
      "content": "ok  \tpkg/a"
    },
    {
      "name": "ci issue",
      "status": "failure",
      "log": "build-1-attempt-1.log",
      "line_start": 3,
      "line_end": 3,
      "timestamp_start": "T3",
      "timestamp_end": "T3",
      "content": "FAIL\tpkg/b"
    },
    {
      "name": "job",
      "status": "failure",
      "log": "build-1-attempt-1.log",
      "line_start": 5,
      "line_end": 5,
      "timestamp_start": "T5",
      "timestamp_end": "T5",
      "content": "🏁  Job failed"
    },
    {
      "name": "golangci-lint",
      "status": "success",
      "log": "lint-2-attempt-1.log",
      "line_start": 2,
      "line_end": 2,
      "timestamp_start": "T2",
      "timestamp_end": "T2",
      "content": "0 issues."
    }
  ]
}
)");
}

// A null run gives an empty status instead of a failure, and the checks are printed as an empty
// list, not as null.
TEST(LogSummary, NoRunAndNoLogs) {
  EXPECT_EQ(compact(actionRunLogsSummary(nullptr, {}, {}, false)),
            R"({"status":"","total_logs":0,"total_lines":0,"interesting_count":0,"truncated":false,"checks":[]})");
  EXPECT_EQ(compact(actionRunInterestingMessages({})), "[]");
}

// ---- the archive reader ----

// The records as printed, and the overall flag; or the error's text.
std::string parsed(std::string_view bytes, std::int64_t budget) {
  // Puts the three parts of the outcome into one string: the records, the flag for the archive as
  // a whole, or the error. A failed parse shows no records, so an expectation that starts with
  // "error: " also says that nothing was returned beside it.
  auto r = parseActionRunLogs(bytes, budget);
  if (!r) return "error: " + r.error().message;
  return compact(r->Logs) + (r->Truncated ? " truncated" : " whole");
}

// The rest of a record whose entry was not read, up to and including the closing brace, so a test
// writes only the name in front of it. The nulls set it apart from an entry that was read and
// found empty, which prints empty lists.
const std::string kSkipped = R"("lines":null,"messages":null,"sections":null,"truncated":true})";

TEST(LogArchive, PrintsEachEntryRecord) {
  auto zip = zipOf({{.name = "build/test-3-attempt-1.log",
                     .content = "T1 \xe2\xad\x90 Run go test\nT2 ok  \tpkg\n",
                     .deflate = true},
                    {.name = "later.log", .content = "T1 x\n"}});
  // The first line has 19 bytes, three of them the star, and the second has 12. The budget of 31
  // is thus used up exactly: the first record is complete and not truncated, and the next entry is
  // listed by name only.
  auto r = parseActionRunLogs(zip, 31);  // the first entry's size
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Truncated);
  StringWriter out;
  ASSERT_TRUE(writeJSON(out, r->Logs));
  EXPECT_EQ(out.text, R"([
  {
    "name": "build/test-3-attempt-1.log",
    "lines": [
      {
        "line": 1,
        "timestamp": "T1",
        "content": "⭐ Run go test"
      },
      {
        "line": 2,
        "timestamp": "T2",
        "content": "ok  \tpkg"
      }
    ],
    "messages": [
      {
        "line_start": 1,
        "line_end": 1,
        "timestamp_start": "T1",
        "timestamp_end": "T1",
        "kind": "step",
        "content": "⭐ Run go test"
      },
      {
        "line_start": 2,
        "line_end": 2,
        "timestamp_start": "T2",
        "timestamp_end": "T2",
        "kind": "success",
        "content": "ok  \tpkg"
      }
    ],
    "sections": [
      {
        "name": "go test",
        "start_line": 1,
        "end_line": 2
      }
    ],
    "truncated": false
  },
  {
    "name": "later.log",
    "lines": null,
    "messages": null,
    "sections": null,
    "truncated": true
  }
]
)");
}

TEST(LogArchive, TheBudgetCutsByBytes) {
  const std::vector<RawEntry> entries = {
      {.name = "a.log", .content = "T1 one\nT2 two\n"},  // 14 bytes
      {.name = "b.log", .content = ""},
      {.name = "dir/", .content = ""},
      {.name = "c.log", .content = "T1 caf\xc3\xa9", .deflate = true},
  };
  const std::string a = R"({"name":"a.log","lines":[{"line":1,"timestamp":"T1","content":"one"},)"
                        R"({"line":2,"timestamp":"T2","content":"two"}],)"
                        R"("messages":[{"line_start":1,"line_end":2,"timestamp_start":"T1","timestamp_end":"T2",)"
                        R"("kind":"info","content":"one\ntwo"}],"sections":[],"truncated":false})";
  // An entry of no bytes that was reached while budget remained: empty lists and no truncation.
  const std::string b = R"({"name":"b.log","lines":[],"messages":[],"sections":[],"truncated":false})";
  // Eight bytes, the last two of them one character. A budget of 14 + 7 therefore ends between
  // those two.
  const std::string c = R"({"name":"c.log","lines":[{"line":1,"timestamp":"T1","content":"café"}],)"
                        R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
                        R"("kind":"info","content":"café"}],"sections":[],"truncated":false})";
  const auto zip = zipOf(entries);
  // Everything fits, with room to spare or exactly.
  EXPECT_EQ(parsed(zip, 1 << 20), "[" + a + "," + b + "," + c + "] whole");
  EXPECT_EQ(parsed(zip, 14 + 9), "[" + a + "," + b + "," + c + "] whole");
  // An exact fit spends the budget: every later entry, even an empty one, is skipped.
  EXPECT_EQ(parsed(zip, 14),
            "[" + a + R"(,{"name":"b.log",)" + kSkipped + R"(,{"name":"c.log",)" + kSkipped + "] truncated");
  // A cut inside a line keeps the partial line.
  EXPECT_EQ(parsed(zip, 10), R"([{"name":"a.log","lines":[{"line":1,"timestamp":"T1","content":"one"},)"
                             R"({"line":2,"timestamp":"T2","content":""}],)"
                             R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
                             R"("kind":"info","content":"one"}],"sections":[],"truncated":true},)"
                             R"({"name":"b.log",)" +
                                 kSkipped + R"(,{"name":"c.log",)" + kSkipped + "] truncated");
  // A cut inside a multi-byte character keeps its first byte (printed as U+FFFD).
  EXPECT_EQ(parsed(zip, 14 + 7),
            "[" + a + "," + b +
                R"(,{"name":"c.log","lines":[{"line":1,"timestamp":"T1","content":"caf\ufffd"}],)"
                R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
                R"("kind":"info","content":"caf\ufffd"}],"sections":[],"truncated":true}] truncated)");
  // No budget at all.
  const std::string none = R"([{"name":"a.log",)" + kSkipped + R"(,{"name":"b.log",)" + kSkipped +
                           R"(,{"name":"c.log",)" + kSkipped + "] truncated";
  // The names are still listed when nothing may be read, so a reader learns which logs exist. A
  // negative budget acts like zero.
  EXPECT_EQ(parsed(zip, 0), none);
  EXPECT_EQ(parsed(zip, -5), none);
}

// A name that ends in a slash is a directory whatever its attributes say, as the first entry shows
// with a file's mode. Otherwise the attributes are read by the convention of the host that wrote
// them, and the same bits mean nothing under another host. Directories yield no record.
TEST(LogArchive, DirectoriesByNameOrByTheirHostsAttributes) {
  // Unix hosts keep the file mode in the upper 16 bits of the attributes, where 040000 marks a
  // directory and 0100000 a regular file. The DOS directory bit is 0x10 in the lower half, so both
  // conventions fit into one value and can contradict each other.
  const std::uint32_t dirMode = 040755u << 16;
  const std::uint32_t fileMode = 0100644u << 16;
  auto zip = zipOf({
      {.name = "logs/", .host = 3, .attributes = fileMode},
      {.name = "fat", .host = 0, .attributes = 0x10},
      {.name = "ntfs", .host = 11, .attributes = 0x10},
      {.name = "vfat", .host = 14, .attributes = 0x10},
      {.name = "unix", .host = 3, .attributes = dirMode},
      {.name = "macos", .host = 19, .attributes = dirMode | 0x10},
      // Not directories: a host whose attributes are not read, the other
      // convention's bit, a file mode.
      {.name = "host10", .host = 10, .attributes = 0x10 | dirMode},
      {.name = "unix-dos-bit", .host = 3, .attributes = fileMode | 0x10},
      {.name = "fat-unix-mode", .host = 0, .attributes = dirMode},
      {.name = "logs/job.log", .host = 3, .attributes = fileMode},
  });
  auto r = parseActionRunLogs(zip, 100);
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> names;
  for (const auto& log : r->Logs) names.push_back(log.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"host10", "unix-dos-bit", "fat-unix-mode", "logs/job.log"}));
  EXPECT_FALSE(r->Truncated);

  // Directories do not count as skipped. Even with a budget of zero this archive is whole, because
  // it holds no log that could have been left out.
  EXPECT_EQ(parsed(zipOf({{.name = "a/"}, {.name = "b", .host = 0, .attributes = 0x10}}), 0), "[] whole");
  EXPECT_EQ(parsed(zipOf({}), 100), "[] whole");
}

// Records are neither sorted nor merged by name. Two entries called "z.log" stay two records at
// their own places, so a name is not a key.
TEST(LogArchive, KeepsArchiveOrderAndDuplicateNames) {
  auto zip = zipOf({{.name = "z.log", .content = "T1 first"},
                    {.name = "a.log", .content = "T1 second"},
                    {.name = "z.log", .content = "T1 third"}});
  auto r = parseActionRunLogs(zip, 100);
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> seen;
  for (const auto& log : r->Logs) seen.push_back(log.Name + ":" + (*log.Lines)[0].Content);
  EXPECT_EQ(seen, (std::vector<std::string>{"z.log:first", "a.log:second", "z.log:third"}));
}

// An archive of many empty entries costs no log bytes; the count of entries
// read is bounded all the same.
TEST(LogArchive, ReadsAtMostFiftyThousandEntries) {
  // One entry more than the limit, all of them empty, so the byte budget of 100 is never touched
  // and only the count can end the reading.
  std::vector<RawEntry> entries(50001, RawEntry{.name = "e.log", .content = ""});
  entries.back().name = "last.log";
  auto r = parseActionRunLogs(zipOf(entries), 100);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->Logs.size(), 50000u);
  // The entry past the limit gets no record, not even its name; this flag is the only sign of it.
  // The last record kept was read in full and is not marked itself.
  EXPECT_TRUE(r->Truncated);
  EXPECT_FALSE(r->Logs.back().Truncated);
  // Exactly 50,000 entries are still a whole archive, which fixes the limit from the other side.
  entries.pop_back();
  auto whole = parseActionRunLogs(zipOf(entries), 100);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->Logs.size(), 50000u);
  EXPECT_FALSE(whole->Truncated);
}

TEST(LogArchive, DamagedArchivesAreErrors) {
  // The source for the damaged copies. Cutting 10 bytes off its end breaks the 22-byte end record,
  // while the first 12 bytes joined to the last 30 keep that record whole but leave just 8 bytes
  // of the central directory in front of it.
  const std::string good = zipOf({{.name = "a.log", .content = "T1 hello\n", .deflate = true}});
  std::string eocdOnly = zipOf({});
  std::string manyEntries = eocdOnly;
  // An archive without entries is nothing but its end record, so offsets in the record are offsets
  // in the string. Bytes 8 to 11 hold two 16-bit counts, the entries on this disk and the entries
  // in all, and both are set so that they agree.
  manyEntries[8] = manyEntries[9] = manyEntries[10] = manyEntries[11] = '\xff';  // 65535 entries claimed

  struct Case {
    std::string label;
    std::string bytes;
    std::int64_t budget;
    std::string want;
  };
  // The wording tells how far the reading got: "archive" when the zip as a whole could not be
  // opened, "open" with a name when an entry could not be started, and "read" with a name when its
  // data failed. Names are quoted with escapes. One bad entry fails the whole parse, so no partial
  // list comes back.
  const Case cases[] = {
      {"not a zip", "hello, not an archive at all", 100, "error: read ForgeJo Actions log archive: Not a zip archive"},
      {"empty body", "", 100, "error: read ForgeJo Actions log archive: Not a zip archive"},
      {"end record cut off", good.substr(0, good.size() - 10), 100,
       "error: read ForgeJo Actions log archive: Not a zip archive"},
      {"central directory cut", good.substr(0, 12) + good.substr(good.size() - 30), 100,
       "error: read ForgeJo Actions log archive: Zip archive inconsistent"},
      {"absurd entry count", manyEntries, 100, "error: read ForgeJo Actions log archive: Zip archive inconsistent"},
      {"bad CRC", zipOf({{.name = "a \"b\".log", .content = "T1 hello\n", .crc = 1234}}), 100,
       R"(error: read ForgeJo Actions log "a \"b\".log": CRC error)"},
      {"unknown method", zipOf({{.name = "a.log", .content = "T1 hello", .method = 77}}), 100,
       R"(error: open ForgeJo Actions log "a.log": Compression method not supported)"},
      {"deflate data cut short",
       zipOf({{.name = "a.log",
               .content = "T1 hello\n",
               .deflate = true,
               .data = deflateRaw("T1 hello\n").substr(0, 3)}}),
       100, R"(error: read ForgeJo Actions log "a.log": CRC error)"},
      {"deflate data invalid",
       zipOf({{.name = "a.log", .content = "T1 hello\n", .deflate = true, .data = "\xff\xff\xff"}}), 100,
       R"(error: read ForgeJo Actions log "a.log": Zlib error: data error)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.bytes, c.budget), c.want) << c.label;
  }
}

TEST(LogArchive, ReadsStopOneBytePastTheBudget) {
  // A bad CRC is only found at the end of an entry, which a cut read never reaches.
  auto badCRC = zipOf({{.name = "a.log", .content = "T1 hello\n", .crc = 1234}});
  // The two bytes kept are "T1". With no space among them the parser takes them as content, and
  // the timestamp stays empty.
  EXPECT_EQ(parsed(badCRC, 2), R"([{"name":"a.log","lines":[{"line":1,"timestamp":"","content":"T1"}],)"
                               R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"","timestamp_end":"",)"
                               R"("kind":"info","content":"T1"}],"sections":[],"truncated":true}] truncated)");

  // A deflate bomb: 4 GiB of zeros in a few megabytes, whose header claims
  // ten bytes. Only the budget and its probe byte are ever inflated.
  const std::string block = deflateRaw(std::string(1 << 20, '\0'), true);
  std::string bomb;
  // The copies form one valid stream only because each block is not marked as final and ends on a
  // byte boundary. 4,096 blocks of 1 MiB make the 4 GiB.
  for (int i = 0; i < 4096; ++i) bomb += block;
  // The length is given because the second byte is zero and would otherwise end the string.
  bomb += std::string("\x03\x00", 2);  // the final, empty block
  auto zip = zipOf({{.name = "bomb.log", .deflate = true, .data = bomb, .crc = 0, .size = 10},
                    {.name = "after.log", .content = "T1 x"}});
  auto r = parseActionRunLogs(zip, 1 << 20);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->Truncated);
  ASSERT_EQ(r->Logs.size(), 2u);
  ASSERT_TRUE(r->Logs[0].Lines);
  ASSERT_EQ(r->Logs[0].Lines->size(), 1u);
  // The content is exactly as long as the budget: the extra byte that reveals the cut must not end
  // up in the result. The zeros hold neither a space nor a newline, so they form one line without
  // a timestamp.
  EXPECT_EQ((*r->Logs[0].Lines)[0].Content, std::string(1 << 20, '\0'));
  EXPECT_TRUE(r->Logs[0].Truncated);
  EXPECT_EQ(compact(r->Logs[1]), R"({"name":"after.log",)" + kSkipped);

  // A stored entry that claims more bytes than the archive holds before its
  // central directory: within the budget the claim is read as made.
  auto lying = zipOf({{.name = "a.log", .content = "T1 hi", .data = "T1 hi", .size = 4000}});
  // Four bytes of budget end inside the five that are there, so the false size does no harm and
  // the record is merely cut. With a large budget, as in the next check, the read runs on towards
  // the claimed 4,000 bytes and fails.
  EXPECT_EQ(parsed(lying, 4), R"([{"name":"a.log","lines":[{"line":1,"timestamp":"T1","content":"h"}],)"
                              R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
                              R"("kind":"info","content":"h"}],"sections":[],"truncated":true}] truncated)");
  EXPECT_EQ(parsed(lying, 1 << 20), "error: read ForgeJo Actions log \"a.log\": Zip archive inconsistent");
  // A size field of 4 GiB under a budget without bound: the buffer is sized
  // by what arrives, not by the claim.
  auto huge = zipOf({{.name = "a.log", .content = "T1 hi", .deflate = true, .size = 0xFFFFFFFE}});
  // This budget is the largest 64-bit value, so adding one for the probe byte would overflow. The
  // stream ends after its five bytes, and the result counts as whole although the size field
  // claimed far more.
  EXPECT_EQ(parsed(huge, std::numeric_limits<std::int64_t>::max()),
            R"([{"name":"a.log","lines":[{"line":1,"timestamp":"T1","content":"hi"}],)"
            R"("messages":[{"line_start":1,"line_end":1,"timestamp_start":"T1","timestamp_end":"T1",)"
            R"("kind":"info","content":"hi"}],"sections":[],"truncated":false}] whole)");
}

// The error of reading the archive, through a file as `pr logs` reads it
// and from memory alike, or how many records it gave.
std::string errorOf(const std::string& bytes, std::int64_t budget = 100) {
  // Reduces a result to one string so that the two ways of reading can be compared, whether they
  // succeed or fail.
  const auto outcome = [](const Result<parsedActionRunLogs>& r) {
    return r ? "records: " + std::to_string(r->Logs.size()) : r.error().message;
  };
  auto file = anonymousFile("test archive");
  // Trouble with the temporary file is returned as text. It then fails the caller's comparison
  // with a readable reason.
  if (!file) return file.error().message;
  // The file offset is left at the end of the data, so the reader cannot rely on finding it at the
  // start.
  if (::write(file->get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return "short write";
  const std::string fromFile = outcome(parseActionRunLogsFile(file->get(), budget));
  // Each archive passed to this helper is thereby checked from memory as well, and a difference is
  // reported even if the caller's own comparison holds.
  EXPECT_EQ(fromFile, outcome(parseActionRunLogs(bytes, budget)));
  return fromFile;
}

TEST(LogArchive, LongNamesAreCutAndMarked) {
  // The single "a" in front shifts the two-byte characters to odd offsets. One of them then lies
  // at offsets 4095 and 4096, across the bound of 4096 bytes. The name has 5,001 bytes, of which
  // 4,095 are kept and 906 cut.
  const std::string a2500 = "a" + [] {
    std::string s;
    for (int i = 0; i < 2500; ++i) s += "\xc3\xa9";
    return s;
  }();
  struct Case {
    std::string label;
    std::string name;
    std::string kept;
  };
  // The bound applies to the bytes of the name, and the note about the cut is added on top of it,
  // so a kept name may be longer than 4,096 bytes.
  const Case cases[] = {
      {"at the bound", std::string(4096, 'n'), std::string(4096, 'n')},
      {"one byte over", std::string(4097, 'n'), std::string(4096, 'n') + "... (1 byte cut)"},
      {"16,000 bytes", std::string(16000, '\x01'), std::string(4096, '\x01') + "... (11904 bytes cut)"},
      // Byte 4096 is inside an "é": the name is cut before that character.
      {"not inside a character", a2500, a2500.substr(0, 4095) + "... (906 bytes cut)"},
  };
  for (const auto& c : cases) {
    auto r = parseActionRunLogs(zipOf({{.name = c.name, .content = "T1 x"}}), 100);
    ASSERT_TRUE(r) << c.label << ": " << r.error().message;
    ASSERT_EQ(r->Logs.size(), 1u) << c.label;
    EXPECT_EQ(r->Logs[0].Name, c.kept) << c.label;
    // Cutting a name does not mark the archive as truncated; that flag speaks of log content and
    // entries only.
    EXPECT_FALSE(r->Truncated) << c.label;
  }
  // A long directory name is still a directory; an error quotes the name as kept.
  const std::string longName = std::string(5000, 'n');
  // The slash is byte 5,001 and not in the part that is kept, so the directory test has to look at
  // the full name before the cut.
  EXPECT_EQ(errorOf(zipOf({{.name = longName + "/"}})), "records: 0");
  EXPECT_EQ(errorOf(zipOf({{.name = longName, .content = "T1 x", .crc = 1}})),
            "read ForgeJo Actions log \"" + std::string(4096, 'n') + "... (904 bytes cut)\": CRC error");
  // The name of each message and check is the log's, as kept.
  auto r = parseActionRunLogs(zipOf({{.name = longName, .content = "T1 error: one\n\nT2 error: two\n"}}), 100);
  ASSERT_TRUE(r) << r.error().message;
  auto interesting = actionRunInterestingMessages(r->Logs);
  // The blank line between the two errors closes the first message, which is what makes them two.
  ASSERT_EQ(interesting.size(), 2u);
  EXPECT_EQ(interesting[0].Log, r->Logs[0].Name);
  EXPECT_EQ(interesting[1].Log, r->Logs[0].Name);
}

// libzip holds the whole central directory, and more, when it opens an
// archive: one over 4 MiB is refused before, wherever its end records claim it.
TEST(LogArchive, ALargeCentralDirectoryIsRefused) {
  const std::string refused = "read ForgeJo Actions log archive: central directory larger than 4 MiB";
  // 46 bytes of header and a name of 16,000 bytes an entry.
  const auto named = [](int count) {
    std::vector<RawEntry> entries;
    // The number always has six digits, so each name has exactly 16,000 bytes and no two are
    // alike.
    for (int i = 0; i < count; ++i) entries.push_back({.name = std::to_string(100000 + i) + std::string(15994, 'x')});
    return zipOf(entries);
  };
  EXPECT_EQ(errorOf(named(260)), "records: 260");  // 4,171,960 bytes of directory
  // 4 MiB are 4,194,304 bytes. At 16,046 bytes an entry, 261 would still fit, so 262 is the first
  // count that goes over.
  EXPECT_EQ(errorOf(named(262)), refused);         // 4,204,052

  // The claim of a ZIP64 end record (found by the locator before the end
  // record), and of an end record hidden in the comment of the last one.
  const std::string small = zipOf({{.name = "a.log", .content = std::string(5 << 20, 'x')}});
  // The fixed header of the only directory entry and the five bytes of its name.
  const std::uint32_t directoryBytes = 46 + 5;
  // Everything but the end record, which takes 22 bytes when it has no comment. The directory is
  // now the last part of the string.
  const std::string body = small.substr(0, small.size() - 22);
  // Writes the low half first, as the little-endian fields of a zip file need it.
  const auto put64 = [](std::string& out, std::uint64_t v) {
    testkit::put32(out, static_cast<std::uint32_t>(v));
    testkit::put32(out, static_cast<std::uint32_t>(v >> 32));
  };
  // Replaces the end record of the small archive by a ZIP64 record, its locator and a new end
  // record. Only the claimed size of the directory varies; the rest describes the archive as it
  // is.
  const auto zip64 = [&](std::uint64_t claimed) {
    std::string zip = body;
    const std::uint64_t end64At = zip.size();
    testkit::put32(zip, 0x06064b50);
    // The record has 56 bytes, and this count leaves out the signature and the count itself, which
    // are the first 12.
    put64(zip, 44);                        // the size of the rest of the record
    testkit::put32(zip, 45 | (45 << 16));  // versions made by and needed
    put64(zip, 0);                         // this disk, the directory's disk
    put64(zip, 1);                         // entries on this disk
    put64(zip, 1);                         // entries in all
    put64(zip, claimed);                   // the central directory's size
    // Where the directory begins: its own length back from the end of the body.
    put64(zip, body.size() - directoryBytes);
    testkit::put32(zip, 0x07064b50);  // the locator
    testkit::put32(zip, 0);
    // Taken before the ZIP64 record was appended, so it points at that record's signature. The
    // locator leads there, and a wrong offset would lose the record.
    put64(zip, end64At);
    testkit::put32(zip, 1);
    testkit::put32(zip, 0x06054b50);  // the end record, its sizes left to the ZIP64 one
    testkit::put32(zip, 0);
    // Two 16-bit entry counts in one write, followed by the directory's size and offset. All bits
    // set means that the value stands in the ZIP64 record.
    testkit::put32(zip, 0xFFFFFFFF);
    testkit::put32(zip, 0xFFFFFFFF);
    testkit::put32(zip, 0xFFFFFFFF);
    testkit::put16(zip, 0);
    return zip;
  };
  // With the true size the same bytes open normally, so the refusal that follows is due to the
  // claim alone.
  EXPECT_EQ(errorOf(zip64(directoryBytes)), "records: 1");
  // This claim is 4.5 MiB: over the limit, but less than the 5 MiB of content in front of the
  // directory, so it would fit into the file and cannot be dismissed as running past its start.
  EXPECT_EQ(errorOf(zip64(9 << 19)), refused);

  std::string hidden = small;
  std::string fake;
  testkit::put32(fake, 0x06054b50);
  // Four 16-bit fields: this disk and the directory's disk, both 0, then the entries on this disk
  // and in all, both 1.
  for (int i = 0; i < 4; ++i) testkit::put16(fake, i < 2 ? 0 : 1);
  testkit::put32(fake, 9 << 19);
  testkit::put32(fake, 0);
  testkit::put16(fake, 0);
  // The last two bytes of the real end record are the length of its comment. The low byte becomes
  // 22, the size of the second record, and the high byte stays zero. This must come before the
  // append, since the position is counted from the end.
  hidden[hidden.size() - 2] = static_cast<char>(fake.size());
  hidden += fake;
  // Both end records are now well formed, the real one with its comment and the one inside that
  // comment. The small directory of the first does not excuse the large claim of the second.
  EXPECT_EQ(errorOf(hidden), refused);
}

// ---- the download ----

TEST(LogDownload, FetchesTheRunsArchive) {
  FakeDeps f;
  const std::string zip = zipOf({{.name = "a.log", .content = "T1 x"}});
  // The replies are handed out in the order given: the archive to the first request, the 404 to
  // the second.
  auto& forge = f.network().reply(200, zip).reply(404, R"({"message":"not found"})");
  // The owner's name holds a space, which has to appear as %20 in the path, while the port stays
  // part of the host.
  const forgeClient client({"forge.example:3000", "own er", "repo"}, f.deps);
  auto bytes = client.getActionRunLogs(Context::background(), 42);
  ASSERT_TRUE(bytes) << bytes.error().message;
  // The client returns the body byte for byte and does not parse it; reading the archive is a
  // separate step.
  EXPECT_EQ(*bytes, zip);
  auto missing = client.getActionRunLogs(Context::background(), 43);
  ASSERT_FALSE(missing);
  // The error carries the status together with the server's own body, so the reason given by the
  // server is not lost.
  EXPECT_EQ(missing.error().message, R"(ForgeJo API returned 404 Not Found: {"message":"not found"})");
  // The transcript covers both calls and nothing else, so a failed download is not tried again.
  // The run's number is the only difference between the two requests.
  EXPECT_EQ(forge.transcript(),
            "GET https://forge.example:3000/api/v1/repos/own%20er/repo/actions/runs/42/logs\n"
            "Accept: application/json\n"
            "\n"
            "GET https://forge.example:3000/api/v1/repos/own%20er/repo/actions/runs/43/logs\n"
            "Accept: application/json\n");
}

}  // namespace
}  // namespace vorn
