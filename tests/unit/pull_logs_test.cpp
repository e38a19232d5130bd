/*
 * Drives the "pr logs 9" command end to end against scripted network replies and compares its
 * whole output with the expected text. The command makes up to four requests in a fixed order: the
 * pull request, the run list for its head commit, the run itself, then the run's log archive.
 * Replies are handed out by position, so each list of replies has to follow that order. One test
 * cuts the chain short at different points and also checks which requests were sent; the other
 * lets it finish and checks the parsed log.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zip_builder.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::getRequest;
using testkit::runVorn;

// The sha reappears in kRunsQuery and in the expected head_sha below, so the three must change
// together.
const std::string kPull = R"({"number":9,"state":"open","head":{"ref":"feature","sha":"abc123"}})";
const std::string kRuns = R"({"workflow_runs":[{"id":7,"status":"failure"}],"total_count":1})";
// The ref is percent-encoded and decodes to refs/pull/9/head. It is built from the pull request
// number, not from the branch name "feature" in kPull.
const std::string kRunsQuery = "/actions/runs?head_sha=abc123&limit=1&ref=refs%2Fpull%2F9%2Fhead";

// Each case supplies replies only up to the one that causes the error, and the transcript lists
// exactly that many requests, which proves nothing is asked for afterwards.
TEST(PullLogs, StopsAtTheFirstFailure) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> replies;  // status and body, in order
    std::string error;
    // Expected requests in sending order, separated by a newline with none at the end.
    std::string transcript;
  };
  // Two replies are deliberately misleading: a total_count of 3 beside an empty list still means
  // no run, and a body starting with the zip signature letters "PK" is still rejected as an
  // archive.
  const Case cases[] = {
      {"no head sha",
       {{200, R"({"number":9,"head":{"ref":"feature"}})"}},
       "pull request head sha is empty",
       getRequest("/pulls/9")},
      {"no run",
       {{200, kPull}, {200, R"({"workflow_runs":[],"total_count":3})"}},
       "no ForgeJo Actions run found for pull request 9",
       getRequest("/pulls/9") + "\n" + getRequest(kRunsQuery)},
      {"archive refused",
       {{200, kPull}, {200, kRuns}, {200, R"({"id":7,"status":"failure"})"}, {404, "gone"}},
       "ForgeJo API returned 404 Not Found: gone",
       getRequest("/pulls/9") + "\n" + getRequest(kRunsQuery) + "\n" + getRequest("/actions/runs/7") + "\n" +
           getRequest("/actions/runs/7/logs")},
      {"not an archive",
       {{200, kPull}, {200, kRuns}, {200, R"({"id":7,"status":"failure"})"}, {200, "PK but not really"}},
       "read ForgeJo Actions log archive: Not a zip archive",
       getRequest("/pulls/9") + "\n" + getRequest(kRunsQuery) + "\n" + getRequest("/actions/runs/7") + "\n" +
           getRequest("/actions/runs/7/logs")},
  };
  for (const auto& c : cases) {
    // A new fake per case keeps replies and transcript from carrying over into the next one.
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& [code, body] : c.replies) forge.reply(code, body);
    auto r = runVorn(f, {"pr", "logs", "9"});
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.name;
    EXPECT_EQ(forge.transcript(), c.transcript) << c.name;
  }
}

// A go test that fails after a passing package is reported as the failure
// it is: a message of kind error and a failing check of its own, while the
// package's success keeps its one line.
TEST(PullLogs, AFailedGoTestAfterAPassingPackageIsAFailure) {
  // The first space ends the timestamp and the rest is content, so the five spaces after T3 leave
  // four in the output. The final newline does not add a fourth line.
  const std::string log =
      "T1 ok  \texample.com/rocket/auth\t0.012s\n"
      "T2 --- FAIL: TestCartTotal (0.02s)\n"
      "T3     cart_test.go:42: expected 3, got 4\n";
  FakeDeps f;
  f.network()
      .reply(200, kPull)
      .reply(200, kRuns)
      .reply(200, R"({"id":7,"status":"failure"})")
      .reply(200, testkit::zipOf({{.name = "test-42-attempt-1.log", .content = log}}));
  auto r = runVorn(f, {"pr", "logs", "9"});
  EXPECT_EQ(r.output, R"json({
  "ok": true,
  "server": "forge.example",
  "owner": "owner",
  "repository": "repo",
  "source": "git_remote",
  "remote": "origin",
  "number": 9,
  "head_sha": "abc123",
  "ci_run": {
    "id": 7,
    "index_in_repo": 0,
    "title": "",
    "status": "failure",
    "workflow_id": "",
    "event": "",
    "commit_sha": "",
    "html_url": "",
    "started": "",
    "stopped": "",
    "created": "",
    "updated": "",
    "duration": 0
  },
  "summary": {
    "status": "failure",
    "total_logs": 1,
    "total_lines": 3,
    "interesting_count": 1,
    "truncated": false,
    "checks": [
      {
        "name": "go test",
        "status": "success",
        "log": "test-42-attempt-1.log",
        "line_start": 1,
        "line_end": 1,
        "timestamp_start": "T1",
        "timestamp_end": "T1",
        "content": "ok  \texample.com/rocket/auth\t0.012s"
      },
      {
        "name": "ci issue",
        "status": "failure",
        "log": "test-42-attempt-1.log",
        "line_start": 2,
        "line_end": 3,
        "timestamp_start": "T2",
        "timestamp_end": "T3",
        "content": "--- FAIL: TestCartTotal (0.02s)\n    cart_test.go:42: expected 3, got 4"
      }
    ]
  },
  "interesting_messages": [
    {
      "log": "test-42-attempt-1.log",
      "line_start": 2,
      "line_end": 3,
      "timestamp_start": "T2",
      "timestamp_end": "T3",
      "kind": "error",
      "content": "--- FAIL: TestCartTotal (0.02s)\n    cart_test.go:42: expected 3, got 4"
    }
  ],
  "logs": [
    {
      "name": "test-42-attempt-1.log",
      "lines": [
        {
          "line": 1,
          "timestamp": "T1",
          "content": "ok  \texample.com/rocket/auth\t0.012s"
        },
        {
          "line": 2,
          "timestamp": "T2",
          "content": "--- FAIL: TestCartTotal (0.02s)"
        },
        {
          "line": 3,
          "timestamp": "T3",
          "content": "    cart_test.go:42: expected 3, got 4"
        }
      ],
      "messages": [
        {
          "line_start": 1,
          "line_end": 1,
          "timestamp_start": "T1",
          "timestamp_end": "T1",
          "kind": "success",
          "content": "ok  \texample.com/rocket/auth\t0.012s"
        },
        {
          "line_start": 2,
          "line_end": 3,
          "timestamp_start": "T2",
          "timestamp_end": "T3",
          "kind": "error",
          "content": "--- FAIL: TestCartTotal (0.02s)\n    cart_test.go:42: expected 3, got 4"
        }
      ],
      "sections": [],
      "truncated": false
    }
  ],
  "truncated": false
}
)json");
}

}  // namespace
}  // namespace vorn
