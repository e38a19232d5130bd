#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.hpp"
#include "logs/log_digest.hpp"
#include "logs/log_lines.hpp"
#include "logs/log_view.hpp"
#include "pulls/pull_diff_view.hpp"
#include "view/fit.hpp"

namespace vorn {
namespace {

using json::Value;

constexpr std::size_t kSmall = 4096;

// The member at a dotted path ("result_cut.next.start"); nullptr when absent.
const Value* at(const Value& v, const std::string& path) {
  const Value* cur = &v;
  for (std::size_t from = 0; cur != nullptr && from <= path.size();) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    cur = json::member(cur, path.substr(from, dot - from));
    from = dot + 1;
  }
  return cur;
}

Value parsed(const std::string& text) {
  auto v = json::parse(text, json::ParseMode::WholeInput);
  EXPECT_TRUE(v) << text.substr(0, 300);
  return v ? *v : Value{};
}

std::int64_t number(const Value* v) {
  if (v == nullptr) return -1;
  return v->kind == Value::Kind::Unsigned ? static_cast<std::int64_t>(v->unsignedValue) : v->integer;
}

// The arguments that a result's "next" names.
viewArgs nextArgs(const Value& page) {
  viewArgs args;
  const Value* next = at(page, "result_cut.next");
  if (next == nullptr) return args;
  for (const auto& [name, v] : next->members) {
    if (v.kind == Value::Kind::String)
      args.set(name, v.text);
    else
      args.set(name, number(&v));
  }
  return args;
}

// Fetches a result and then every "next" it points to, as a host would;
// returns every page, each checked against the budget.
std::vector<Value> allPages(const actionResult& doc, const viewSpec& view, viewArgs args, std::size_t budget) {
  std::vector<Value> pages;
  for (int guard = 0; guard < 200; ++guard) {
    auto text = fitDocument(doc, view, args, budget);
    EXPECT_TRUE(text) << text.error().message;
    if (!text) return pages;
    EXPECT_LE(characterCount(*text), budget) << *text;
    pages.push_back(parsed(*text));
    if (at(pages.back(), "result_cut.next") == nullptr) return pages;
    args = nextArgs(pages.back());
  }
  ADD_FAILURE() << "no last page";
  return pages;
}

struct itemOutput {
  std::int64_t Number = 0;
  std::string Title;
  template <class F>
  void fields(F& f) {
    f("number", Number);
    f("title", Title);
  }
};

struct itemListOutput {
  contextOutput Envelope;
  std::vector<itemOutput> Issues;
  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("issues", Issues);
  }
};

actionResult items(int n) {
  itemListOutput out;
  out.Envelope.OK = true;
  out.Envelope.Server = "forge.example";
  for (int i = 0; i < n; ++i) out.Issues.push_back({i, std::string(200, 't')});
  return commandOutput(std::move(out));
}

TEST(ListView, ADocumentWithinTheBudgetIsSentAsItIs) {
  const viewSpec view = listView("issues", "issues");
  EXPECT_EQ(fitDocument(items(3), view, {}, kSmall), items(3)->compact());
  // A failure is never paged: it is the command's document.
  EXPECT_EQ(fitDocument(fail("git remote get-url origin: exit status 2"), view, {}, kSmall),
            R"({"ok":false,"error":"git remote get-url origin: exit status 2"})");
}

TEST(ListView, PagesToTheEnd) {
  const viewSpec view = listView("issues", "issues");
  const auto pages = allPages(items(50), view, {}, kSmall);
  ASSERT_GT(pages.size(), 2u);
  std::vector<std::int64_t> seen;
  for (const auto& page : pages) {
    EXPECT_EQ(at(page, "server")->text, "forge.example");
    for (const auto& issue : at(page, "issues")->items) seen.push_back(number(at(issue, "number")));
  }
  std::vector<std::int64_t> all;
  for (int i = 0; i < 50; ++i) all.push_back(i);
  EXPECT_EQ(seen, all);
  EXPECT_EQ(at(pages[0], "result_cut.note")->text,
            "shown: issues 0 to 14 of the 50 in this result (start counts from 0); the rest did not fit: call again "
            "with the arguments in next");
  EXPECT_EQ(at(pages.back(), "result_cut.note")->text,
            "shown: issues 45 to 49 of the 50 in this result (start counts from 0)");

  // A range asked for is what comes, with a note of where it sits.
  viewArgs range;
  range.set("start", 48);
  range.set("count", 5);
  const Value ranged = parsed(*fitDocument(items(50), view, range, kDefaultResultBudget));
  EXPECT_EQ(at(ranged, "issues")->items.size(), 2u);
  EXPECT_EQ(at(ranged, "result_cut.note")->text,
            "shown: issues 48 to 49 of the 50 in this result (start counts from 0)");
  EXPECT_EQ(at(ranged, "result_cut.next"), nullptr);
  viewArgs past;
  past.set("start", 50);
  EXPECT_EQ(at(parsed(*fitDocument(items(50), view, past, kSmall)), "result_cut.note")->text,
            "shown: no issues: start 50 is past the last of the 50 in this result (start counts from 0)");
}

// The document of `pr logs` for logs given as (name, text), digested as the
// command digests them.
actionResult runLogs(const std::vector<std::pair<std::string, std::string>>& texts) {
  pullRequestLogsOutput out;
  out.Envelope.OK = true;
  out.Number = 3;
  out.HeadSHA = "abc";
  out.CIRun.ID = 7;
  out.CIRun.Status = "failure";
  for (const auto& [name, text] : texts) {
    actionRunLogOutput log;
    log.Name = name;
    log.Lines = parseActionRunLogLines(text);
    auto messages = actionRunLogMessages(*log.Lines);
    log.Messages.emplace(messages.begin(), messages.end());
    log.Sections = actionRunLogSections(*log.Lines);
    out.Logs.push_back(std::move(log));
  }
  out.InterestingMessages = actionRunInterestingMessages(out.Logs);
  out.Summary = actionRunLogsSummary(&out.CIRun, out.Logs, out.InterestingMessages, false);
  return commandOutput(std::move(out));
}

// A test run: a step banner, 400 passing packages, a warning, a compiler
// error whose cause is at the end of a long message, a failing package, and
// the runner's last words.
std::string goRun() {
  std::string text = "2026-01-01T00:00:00Z \u2B50 Run go test ./...\n";
  for (int i = 0; i < 400; ++i) text += "2026-01-01T00:00:01Z ok  \texample.com/pkg" + std::to_string(i) + "\t0.01s\n";
  text += "2026-01-01T00:00:02Z \n2026-01-01T00:00:02Z warning: deprecated flag\n2026-01-01T00:00:02Z \n";
  text += "2026-01-01T00:00:03Z Error: build " + std::string(6000, 'y') + " undefined: boom\n2026-01-01T00:00:03Z \n";
  text += "2026-01-01T00:00:04Z FAIL\texample.com/broken\t0.20s\n2026-01-01T00:00:04Z \n";
  text += "2026-01-01T00:00:05Z Error: Process completed with exit code 1.\n";
  return text;
}

const viewSpec& logsView() {
  static const viewSpec view = pullRequestLogsView();
  return view;
}

TEST(LogsView, TheDigestLeadsWithWhyCIFailed) {
  const auto doc = runLogs({{"test.log", goRun()}});
  for (const std::size_t budget : {kDefaultResultBudget, kSmall}) {
    const std::string text = *fitDocument(doc, logsView(), {}, budget);
    ASSERT_LE(characterCount(text), budget);
    const Value digest = parsed(text);
    EXPECT_EQ(number(at(digest, "ci_run.id")), 7) << budget;
    // The failing checks, none of the 400 passing ones; their contents are
    // those of the messages beside them.
    const auto& checks = at(digest, "summary.checks")->items;
    ASSERT_EQ(checks.size(), 3u) << budget;
    for (const auto& c : checks) {
      EXPECT_EQ(at(c, "status")->text, "failure");
      EXPECT_EQ(at(c, "content"), nullptr);
    }
    // The messages of kind error first, the long one keeping its end.
    const auto& messages = at(digest, "interesting_messages")->items;
    ASSERT_GE(messages.size(), 3u) << budget;
    EXPECT_TRUE(at(messages[0], "content")->text.ends_with("yyy undefined: boom"));
    EXPECT_GT(number(at(messages[0], "content_cut_characters")), 0);
    EXPECT_EQ(at(messages[1], "content")->text, "FAIL\texample.com/broken\t0.20s");
    EXPECT_EQ(at(messages[2], "content")->text, "Error: Process completed with exit code 1.");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(at(messages[i], "kind")->text, "error");
    // What was cut is fetched by next: the long message whole, from its first line.
    EXPECT_EQ(at(digest, "result_cut.next.part")->text, "log") << budget;
    EXPECT_EQ(number(at(digest, "result_cut.next.start")), number(at(messages[0], "line_start")));
  }
  // With a budget large enough the other interesting messages come too, and the index.
  const Value roomy = parsed(*fitDocument(doc, logsView(), {}, kDefaultResultBudget));
  EXPECT_EQ(at(roomy, "interesting_messages")->items.size(), 4u);
  EXPECT_EQ(at(at(roomy, "interesting_messages")->items[3], "content")->text, "warning: deprecated flag");
  ASSERT_EQ(at(roomy, "logs")->items.size(), 1u);
  EXPECT_EQ(number(at(at(roomy, "logs")->items[0], "line_count")), 409);
  EXPECT_TRUE(at(roomy, "result_cut.note")
                  ->text.starts_with("digest: 3 of 3 failing checks (of 404), 3 of 3 messages of kind error, 1 of 1 "
                                     "other interesting messages, 1 of 1 logs indexed; long contents keep their end"))
      << at(roomy, "result_cut.note")->text;
}

TEST(LogsView, PartsPageAsTheLogsCount) {
  const auto doc = runLogs({{"test.log", goRun()}, {"lint.log", "T0 0 issues.\n"}});
  // start under part log is a line number: a message's line_start gives its first line.
  viewArgs line;
  line.set("part", std::string("log"));
  line.set("start", 405);
  line.set("count", 1);
  const Value page = parsed(*fitDocument(doc, logsView(), line, kDefaultResultBudget));
  EXPECT_EQ(at(page, "log.name")->text, "test.log");
  EXPECT_EQ(number(at(at(page, "log.lines")->items[0], "line")), 405);
  EXPECT_TRUE(at(at(page, "log.lines")->items[0], "content")->text.starts_with("Error: build yyy"));
  EXPECT_EQ(at(page, "log.sections"), nullptr);
  EXPECT_EQ(at(page, "ci_run"), nullptr);
  EXPECT_EQ(at(page, "result_cut.note")->text,
            "part log: lines 405 to 405 of the 409 lines (start is a line number); more with the arguments in next");
  // A page of one line carries that line only.
  line.set("start", 403);
  const std::string one = *fitDocument(doc, logsView(), line, kDefaultResultBudget);
  EXPECT_LE(one.size(), 4096u) << one;

  // Every line of a log, page by page, once each.
  viewArgs lines;
  lines.set("part", std::string("log"));
  std::vector<std::int64_t> seen;
  for (const auto& p : allPages(doc, logsView(), lines, kSmall)) {
    for (const auto& l : at(p, "log.lines")->items) seen.push_back(number(at(l, "line")));
  }
  ASSERT_EQ(seen.size(), 409u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i) + 1);

  // Every check, and the sections of the second log, through their own parts.
  viewArgs checks;
  checks.set("part", std::string("checks"));
  std::size_t checkCount = 0;
  for (const auto& p : allPages(doc, logsView(), checks, kSmall)) checkCount += at(p, "checks")->items.size();
  EXPECT_EQ(checkCount, 405u);
  viewArgs sections;
  sections.set("part", std::string("sections"));
  const Value s = parsed(*fitDocument(doc, logsView(), sections, kSmall));
  ASSERT_EQ(at(s, "log.sections")->items.size(), 1u);
  EXPECT_EQ(at(at(s, "log.sections")->items[0], "name")->text, "go test ./...");

  // A log past the last is an error, not an empty page.
  viewArgs missing;
  missing.set("part", std::string("log"));
  missing.set("log", 2);
  EXPECT_EQ(fitDocument(doc, logsView(), missing, kSmall).error().message,
            "argument \"log\" is past the last log: the run has 2 logs, counted from 0");
}

TEST(LogsView, ALineOverTheBudgetIsSentAlone) {
  std::string text = "T0 " + std::string(10000, 'x') + "\n";
  for (int i = 2; i <= 61; ++i) text += "T1 line " + std::to_string(i) + " " + std::string(70, 'z') + "\n";
  const auto doc = runLogs({{"long.log", text}});
  viewArgs lines;
  lines.set("part", std::string("log"));
  const auto pages = allPages(doc, logsView(), lines, kSmall);
  ASSERT_GE(pages.size(), 2u);
  // The long line comes alone, cut to fit; the page after it starts at line 2.
  ASSERT_EQ(at(pages[0], "log.lines")->items.size(), 1u);
  EXPECT_EQ(number(at(pages[0], "result_cut.next.start")), 2);
  // Every other line comes once and whole.
  std::vector<std::int64_t> seen;
  for (std::size_t p = 1; p < pages.size(); ++p) {
    for (const auto& l : at(pages[p], "log.lines")->items) {
      seen.push_back(number(at(l, "line")));
      EXPECT_EQ(at(l, "content")->text, "line " + std::to_string(seen.back()) + " " + std::string(70, 'z'));
    }
  }
  ASSERT_EQ(seen.size(), 60u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int64_t>(i) + 2);
}

// A diff of a small file and one whose patch is three thousand lines.
actionResult diff() {
  pullRequestDiffOutput out;
  out.Envelope.OK = true;
  std::string patch = "@@ -1,3000 +1,3000 @@\n";
  for (int i = 1; i <= 3000; ++i) patch += "-old line " + std::to_string(i) + "\n+new line " + std::to_string(i) + "\n";
  out.Files.push_back({.Path = "big.go", .Status = "modified", .Additions = 3000, .Deletions = 3000, .Patch = patch});
  out.Files.push_back(
      {.Path = "small.go", .Status = "added", .Additions = 1, .Patch = "@@ -0,0 +1 @@\n+package small\n"});
  out.Totals = {.Files = 2, .Additions = 3001, .Deletions = 3000};
  return commandOutput(std::move(out));
}

TEST(DiffView, FilesPageAndALongPatchPagesByItsLines) {
  static const viewSpec view = pullRequestDiffView();
  const auto doc = diff();
  const Value first = parsed(*fitDocument(doc, view, {}, kSmall));
  // The long patch keeps its first lines, and says how many went.
  const auto& files = at(first, "files")->items;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(at(files[0], "patch")->text.starts_with("@@ -1,3000 +1,3000 @@\n-old line 1\n+new line 1\n"));
  const std::int64_t cut = number(at(files[0], "patch_cut_lines"));
  EXPECT_GT(cut, 5000);
  EXPECT_EQ(number(at(first, "totals.files")), 2);
  EXPECT_EQ(number(at(first, "result_cut.next.file")), 0);
  EXPECT_EQ(number(at(first, "result_cut.next.start")), 6001 - cut + 1);

  // Every line of the long patch, page by page, from the next of the first page.
  std::string whole = at(files[0], "patch")->text;
  for (const auto& page : allPages(doc, view, nextArgs(first), kSmall)) {
    EXPECT_EQ(at(page, "file.path")->text, "big.go");
    EXPECT_EQ(number(at(page, "file.line_count")), 6001);
    whole += at(page, "file.patch")->text;
  }
  EXPECT_EQ(whole, doc->as<pullRequestDiffOutput>()->Files[0].Patch);

  // The other files, by start; a file past the last is an error.
  viewArgs second;
  second.set("start", 1);
  const Value rest = parsed(*fitDocument(doc, view, second, kSmall));
  ASSERT_EQ(at(rest, "files")->items.size(), 1u);
  EXPECT_EQ(at(at(rest, "files")->items[0], "path")->text, "small.go");
  EXPECT_EQ(at(rest, "result_cut.next"), nullptr);
  viewArgs missing;
  missing.set("file", 2);
  EXPECT_EQ(fitDocument(doc, view, missing, kSmall).error().message,
            "argument \"file\" is past the last file: the diff has 2 files, counted from 0");
  // Within the budget the document comes whole.
  EXPECT_EQ(*fitDocument(doc, view, {}, kMaxResultBudget), doc->compact());
}

}  // namespace
}  // namespace vorn
