#include "mcp/result_budget.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.hpp"

namespace vorn {
namespace {

using json::Value;

constexpr std::size_t kBudget = 4096;

// The member at a dotted path ("result_cut.next.start"); nullptr when absent.
const Value* at(const Value& v, const std::string& path) {
  const Value* cur = &v;
  std::size_t from = 0;
  while (cur != nullptr && from <= path.size()) {
    const std::size_t dot = std::min(path.find('.', from), path.size());
    const std::string key = path.substr(from, dot - from);
    const Value* next = nullptr;
    for (const auto& m : cur->members) {
      if (m.first == key) next = &m.second;
    }
    cur = next;
    from = dot + 1;
  }
  return cur;
}

Value parsed(const std::string& text) {
  auto v = json::parse(text, json::ParseMode::WholeInput);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value{};
}

std::int64_t number(const Value* v) {
  if (v == nullptr) return -1;
  return v->kind == Value::Kind::Unsigned ? static_cast<std::int64_t>(v->unsignedValue) : v->integer;
}

// Fetches a result and then every "next" it points to, as a host would;
// returns every page, each checked against the budget.
std::vector<Value> allPages(std::string_view tool, const std::string& doc, mcp::resultView view) {
  std::vector<Value> pages;
  for (int guard = 0; guard < 100; ++guard) {
    const std::string text = mcp::fitResult(tool, view, doc, kBudget);
    EXPECT_LE(text.size(), kBudget) << text;
    pages.push_back(parsed(text));
    const Value* next = at(pages.back(), "result_cut.next");
    if (next == nullptr) return pages;
    view = {};
    if (const Value* part = at(*next, "part")) view.part = part->text;
    if (const Value* log = at(*next, "log")) view.log = number(log);
    if (const Value* start = at(*next, "start")) view.start = number(start);
    if (const Value* count = at(*next, "count")) view.count = number(count);
  }
  ADD_FAILURE() << "no last page";
  return pages;
}

std::string issueList(int n) {
  std::string doc = R"({"ok":true,"server":"forge.example","issues":[)";
  for (int i = 0; i < n; ++i) {
    doc += (i ? "," : "") + std::string(R"({"number":)") + std::to_string(i) + R"(,"title":")" + std::string(200, 't') +
           "\"}";
  }
  return doc + "]}";
}

TEST(ResultBudget, ADocumentWithinTheBudgetIsSentAsItIs) {
  const std::string doc = issueList(3);
  EXPECT_EQ(mcp::fitResult("issue_ls", {}, doc, kBudget), doc);
  // A failure is never paged: it is the command's document.
  const std::string failure = R"({"ok":false,"error":"git remote get-url origin: exit status 2"})";
  EXPECT_EQ(mcp::fitResult("pr_logs", {}, failure, kBudget), failure);
}

TEST(ResultBudget, ListsArePagedToTheEnd) {
  const auto pages = allPages("issue_ls", issueList(50), {});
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
            "shown: issues 0 to 12 of 50; the rest did not fit: call again with the arguments in next");
  EXPECT_EQ(at(pages.back(), "result_cut.note")->text, "shown: issues 39 to 49 of 50");

  // A range asked for is what comes, with a note of where it sits.
  const Value ranged = parsed(mcp::fitResult("issue_ls", {.start = 48, .count = 5}, issueList(50), 1 << 20));
  EXPECT_EQ(at(ranged, "issues")->items.size(), 2u);
  EXPECT_EQ(at(ranged, "result_cut.note")->text, "shown: issues 48 to 49 of 50");
  EXPECT_EQ(at(ranged, "result_cut.next"), nullptr);
}

// A run: a passing and a failing check, a warning and an error whose cause
// is at the end of a long message, and one log of 300 lines.
std::string runLogs() {
  std::string lines;
  for (int i = 1; i <= 300; ++i) {
    lines += (i > 1 ? "," : "") + std::string(R"({"line":)") + std::to_string(i) +
             R"(,"timestamp":"2026-01-01T00:00:00Z","content":"line )" + std::to_string(i) + " " +
             std::string(40, 'l') + "\"}";
  }
  return R"({"ok":true,"number":3,"head_sha":"abc","ci_run":{"id":7,"status":"failure"},)"
         R"("summary":{"status":"failure","total_logs":1,"total_lines":300,"interesting_count":2,"truncated":false,)"
         R"("checks":[{"name":"go test","status":"success","content":"ok"},)"
         R"({"name":"job","status":"failure","content":")" +
         std::string(5000, 'x') +
         R"(job failed"}]},)"
         R"("interesting_messages":[{"log":"build.log","kind":"warning","content":"deprecated"},)"
         R"({"log":"build.log","kind":"error","content":")" +
         std::string(6000, 'y') +
         R"(error: boom"}],)"
         R"("logs":[{"name":"build.log","lines":[)" +
         lines +
         R"(],"messages":[],"sections":[{"name":"Build","start_line":1,"end_line":300}],"truncated":false}],)"
         R"("truncated":false})";
}

TEST(ResultBudget, ALargeRunComesAsItsDigest) {
  const std::string text = mcp::fitResult("pr_logs", {}, runLogs(), 2 * kBudget);
  ASSERT_LE(text.size(), 2 * kBudget);
  const Value digest = parsed(text);
  EXPECT_EQ(at(digest, "ci_run.id")->unsignedValue, 7u);
  // Only the failing check and the error, each keeping the end of its content.
  const auto& checks = at(digest, "summary.checks")->items;
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(at(checks[0], "name")->text, "job");
  EXPECT_TRUE(at(checks[0], "content")->text.ends_with("xxjob failed"));
  EXPECT_EQ(number(at(checks[0], "content_cut_bytes")), 5010 - 2048);
  // The error first, keeping its end, then the other interesting messages.
  const auto& messages = at(digest, "interesting_messages")->items;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(at(messages[0], "content")->text.ends_with("yyerror: boom"));
  EXPECT_EQ(at(messages[0], "content")->text.size(), 2048u);
  EXPECT_EQ(at(messages[1], "content")->text, "deprecated");
  // The logs as an index.
  ASSERT_EQ(at(digest, "logs")->items.size(), 1u);
  EXPECT_EQ(number(at(at(digest, "logs")->items[0], "line_count")), 300);
  EXPECT_EQ(at(digest, "result_cut.next"), nullptr);
  // Where the budget holds fewer, the note counts what was left out and next fetches it.
  const Value small = parsed(mcp::fitResult("pr_logs", {}, runLogs(), kBudget));
  // The error does not fit; the short warning still does.
  ASSERT_EQ(at(small, "interesting_messages")->items.size(), 1u);
  EXPECT_EQ(at(at(small, "interesting_messages")->items[0], "content")->text, "deprecated");
  EXPECT_TRUE(at(small, "result_cut.note")
                  ->text.starts_with(
                      "digest of a result over the budget: 1 of 1 failing checks (of 2 checks), 0 of 1 messages of "
                      "kind error and "
                      "1 of 1 other interesting messages (those nearest the end of the logs), 1 of 1 logs indexed"))
      << at(small, "result_cut.note")->text;
  EXPECT_EQ(at(small, "result_cut.next.part")->text, "messages");
  EXPECT_EQ(number(at(small, "result_cut.next.start")), 1);

  // Every line of a log, page by page.
  std::vector<std::int64_t> lines;
  for (const auto& page : allPages("pr_logs", runLogs(), {.part = "log", .log = 0})) {
    EXPECT_EQ(at(page, "log.name")->text, "build.log");
    for (const auto& line : at(page, "log.lines")->items) lines.push_back(number(at(line, "line")));
  }
  ASSERT_EQ(lines.size(), 300u);
  EXPECT_EQ(lines.back(), 300);

  // Every interesting message, whole, where it fits.
  const Value all = parsed(mcp::fitResult("pr_logs", {.part = "messages"}, runLogs(), 1 << 20));
  EXPECT_EQ(at(all, "interesting_messages")->items.size(), 2u);
  EXPECT_EQ(at(all, "logs"), nullptr);
  EXPECT_EQ(at(all, "interesting_messages")->items[1].members.back().second.text.size(), 6011u);

  const Value missing = parsed(mcp::fitResult("pr_logs", {.part = "log", .log = 4}, runLogs(), kBudget));
  EXPECT_EQ(at(missing, "result_cut.note")->text, "part log: there is no log 4 of 1");
}

}  // namespace
}  // namespace vorn
