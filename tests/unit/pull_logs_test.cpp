/*
 * Runs `pr logs 9` against a scripted forge and checks where each failure ends the chain of pull
 * request lookup, run search by head sha, run lookup and log download. Each case queues its
 * replies in the order the requests are made, then compares the printed failure document and the
 * whole transcript. The transcript shows that nothing more is requested after the failing step.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::getRequest;
using testkit::runVorn;

const std::string kPull = R"({"number":9,"state":"open","head":{"ref":"feature","sha":"abc123"}})";
const std::string kRuns = R"({"workflow_runs":[{"id":7,"status":"failure"}],"total_count":1})";
// Built from the number and head sha in kPull, with refs/pull/9/head percent-encoded, so a change
// there must be repeated here.
const std::string kRunsQuery = "/actions/runs?head_sha=abc123&limit=1&ref=refs%2Fpull%2F9%2Fhead";

TEST(PullLogs, StopsAtTheFirstFailure) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> replies;  // status and body, in order
    std::string error;
    std::string transcript;
  };
  // In "no run" the empty workflow_runs list decides, although total_count says 3.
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
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& [code, body] : c.replies) forge.reply(code, body);
    auto r = runVorn(f, {"pr", "logs", "9"});
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.name;
    EXPECT_EQ(forge.transcript(), c.transcript) << c.name;
  }
}

}  // namespace
}  // namespace vorn
