/*
 * Runs pr status and pr wait against a scripted forge and compares the printed documents. Small
 * builders make the JSON replies, which are queued in the order the command asks for them: pull
 * request, combined status, run list and, for a listed run with an id, the run itself. The status
 * tests look at the record and the verdicts derived from it. The wait tests repeat such polls on a
 * fake clock that moves only when the command pauses or a fake git query takes time, so deadlines
 * and pause lengths can be compared exactly.
 */
#include <gtest/gtest.h>

#include "ci/pull_wait.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::FakeDoer;
using testkit::getRequest;
using testkit::runVorn;
using testkit::successDoc;

// The forge's pull request 9, with keys that the status record leaves out.
std::string pullReply(const std::string& state = "open", const std::string& mergeable = "true",
                      const std::string& head = R"({"ref":"feature","sha":"abc123","repo_id":1})") {
  // The state goes in between quotes, while mergeable and head are raw JSON, so a caller can pass
  // null or an object without a sha.
  std::string reply = R"({"id":90,"number":9,"title":"Add <login>","state":")" + state +
                      R"(","html_url":"https://forge.example/owner/repo/pulls/9","head":)" + head +
                      R"(,"base":{"ref":"main","sha":"0ff"})";
  // An empty argument leaves the key out altogether, and the text null writes a JSON null. The
  // wait tests need both forms.
  if (!mergeable.empty()) reply += R"(,"mergeable":)" + mergeable;
  return reply + "}";
}

// The angle brackets show the escaping in the printed description, and the creator is a key that
// must not be printed.
const std::string kStatusEntry =
    R"({"id":1,"status":"success","context":"ci/build","description":"Build <ok>","target_url":"https://ci.example/1",)"
    R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:05:00Z","creator":{"login":"ci"}})";

// The count is given apart from the list, so a test can make the two disagree. The statuses are
// raw JSON, which allows both null and an empty array.
std::string combinedReply(const std::string& state, int totalCount, const std::string& statuses) {
  return R"({"state":")" + state + R"(","sha":"abc123","total_count":)" + std::to_string(totalCount) +
         R"(,"statuses":)" + statuses + R"(,"commit_url":"x"})";
}

// The prettyref key has no place in the printed run, so its absence from the output shows that the
// record is built from chosen fields and not copied through.
const std::string kRun =
    R"({"id":7,"index_in_repo":3,"title":"CI","status":"success","workflow_id":"ci.yml","event":"pull_request",)"
    R"("commit_sha":"abc123","html_url":"https://forge.example/owner/repo/actions/runs/3","prettyref":"#9",)"
    R"("started":"2024-05-01T10:00:00Z","stopped":"2024-05-01T10:05:00Z","created":"2024-05-01T09:59:00Z",)"
    R"("updated":"2024-05-01T10:05:00Z","duration":300000000000})";

const std::string kNoRuns = R"({"workflow_runs":[],"total_count":0})";
// Built from kRun, which must stay defined above it: namespace-scope strings of one file are
// initialised in the order they appear.
const std::string kOneRun = R"({"workflow_runs":[)" + kRun + R"(],"total_count":1})";

// The commit is the head sha that pullReply gives by default, and the ref refs/pull/9/head is
// percent-encoded because it is a query value.
const std::string kRunsQuery = "/actions/runs?head_sha=abc123&limit=1&ref=refs%2Fpull%2F9%2Fhead";

// One poll's replies for pull request 9 named by number: the pull request,
// the combined status, the run list and, when it lists a run, the run.
void scriptPoll(FakeDoer& forge, const std::string& pull, const std::string& combined,
                const std::string& runs = kNoRuns) {
  // Replies are handed out in the order queued, so this order must match the command's requests. A
  // swapped pair would feed one kind of document to the decoder of another.
  forge.reply(200, pull).reply(200, combined).reply(200, runs);
  // The choice compares the whole list text, so only kOneRun brings the fourth reply. A test that
  // uses another list with a run has to queue its replies itself.
  if (runs == kOneRun) forge.reply(200, kRun);
}

const std::string kRunPrinted = R"(  "ci_run": {
    "id": 7,
    "index_in_repo": 3,
    "title": "CI",
    "status": "success",
    "workflow_id": "ci.yml",
    "event": "pull_request",
    "commit_sha": "abc123",
    "html_url": "https://forge.example/owner/repo/actions/runs/3",
    "started": "2024-05-01T10:00:00Z",
    "stopped": "2024-05-01T10:05:00Z",
    "created": "2024-05-01T09:59:00Z",
    "updated": "2024-05-01T10:05:00Z",
    "duration": 300000000000
  },
)";

TEST(PullStatus, PrintsTheWholeRecord) {
  FakeDeps f;
  auto& forge = f.network();
  scriptPoll(forge, pullReply(), combinedReply("success", 1, "[" + kStatusEntry + "]"), kOneRun);
  auto r = runVorn(f, {"pr", "status", "9"});
  EXPECT_EQ(r.status, 0);
  // Each request takes its key from an earlier reply: the sha abc123 of the pull request leads to
  // the status and the run list, and the id 7 found in that list leads to the run.
  EXPECT_EQ(forge.transcript(), getRequest("/pulls/9") + "\n" + getRequest("/commits/abc123/status") + "\n" +
                                    getRequest(kRunsQuery) + "\n" + getRequest("/actions/runs/7"));
  // The whole document is compared, so key order, indentation and escaping are all fixed here. The
  // log text ends with the link of the run.
  EXPECT_EQ(
      r.output,
      successDoc(
          R"(  "number": 9,
  "title": "Add \u003clogin\u003e",
  "state": "open",
  "url": "https://forge.example/owner/repo/pulls/9",
  "head": "feature",
  "head_sha": "abc123",
  "mergeable": true,
  "ci_state": "success",
  "ci_complete": true,
  "ci_passed": true,
  "status_count": 1,
  "statuses": [
    {
      "context": "ci/build",
      "description": "Build \u003cok\u003e",
      "state": "success",
      "target_url": "https://ci.example/1",
      "created_at": "2024-05-01T10:00:00Z",
      "updated_at": "2024-05-01T10:05:00Z"
    }
  ],
)" + kRunPrinted +
          R"(  "ci_log": "ForgeJo Actions run logs are not exposed by this API response. View logs at https://forge.example/owner/repo/actions/runs/3"
}
)"));
}

TEST(PullStatus, DerivesTheVerdictsFromTheCommitStatusesAlone) {
  const std::string entry = R"({"context":"c","status":"success"})";
  struct Case {
    std::string state;
    int totalCount;
    std::string statuses;
    std::string runs;
    std::string derived;  // the lines from "ci_state" to "status_count"
  };
  // Builds the four neighbouring lines as one text, so a row checks the verdicts and the count
  // together.
  auto derived = [](const std::string& state, bool complete, bool passed, int count) {
    return "  \"ci_state\": \"" + state + "\",\n  \"ci_complete\": " + (complete ? "true" : "false") +
           ",\n  \"ci_passed\": " + (passed ? "true" : "false") + ",\n  \"status_count\": " + std::to_string(count) +
           ",\n";
  };
  // A positive total is taken as the count, otherwise the length of the list: 3 with an empty list
  // gives 3, and -4 with one entry gives 1. CI is complete when the count is above zero and the
  // state is not exactly "pending", and passed when it is also exactly "success". So "Pending" is
  // complete, "Success" does not pass, and a successful run without statuses leaves both false.
  const Case cases[] = {
      {"success", 3, "[]", kNoRuns, derived("success", true, true, 3)},
      {"failure", 0, "[" + entry + "," + entry + "]", kNoRuns, derived("failure", true, false, 2)},
      {"failure", -4, "[" + entry + "]", kNoRuns, derived("failure", true, false, 1)},
      {"pending", 2, "[" + entry + "," + entry + "]", kNoRuns, derived("pending", false, false, 2)},
      {"success", 0, "null", kOneRun, derived("success", false, false, 0)},
      {"", 1, "[" + entry + "]", kNoRuns, derived("", true, false, 1)},
      {"Success", 1, "[" + entry + "]", kNoRuns, derived("Success", true, false, 1)},
      {"Pending", 1, "[" + entry + "]", kNoRuns, derived("Pending", true, false, 1)},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    scriptPoll(f.network(), pullReply(), combinedReply(c.state, c.totalCount, c.statuses), c.runs);
    auto r = runVorn(f, {"pr", "status", "9"});
    // Starting the search at the mergeable line makes sure that the derived lines follow it
    // directly, with nothing in between.
    EXPECT_NE(r.output.find("  \"mergeable\": true,\n" + c.derived), std::string::npos)
        << c.state << " " << c.totalCount << "\n"
        << r.output;
  }
}

TEST(PullStatus, ReadsEachStatusStateFromTheForgesKey) {
  // The forge writes an entry's state under "status"; "state" is read only
  // when "status" is absent or null.
  FakeDeps f;
  // Entry a has both keys with different values, b has only the fallback, and c has a null that
  // must not count as a value.
  scriptPoll(f.network(), pullReply(),
             combinedReply("failure", 3,
                           R"([{"context":"a","status":"failure","state":"success"},)"
                           R"({"context":"b","state":"pending"},{"context":"c","status":null,"state":"error"}])"));
  auto r = runVorn(f, {"pr", "status", "9"});
  // The fields that the replies leave out are printed as empty strings, not dropped.
  auto entry = [](const std::string& context, const std::string& state) {
    return "    {\n      \"context\": \"" + context + "\",\n      \"description\": \"\",\n      \"state\": \"" + state +
           "\",\n      \"target_url\": \"\",\n      \"created_at\": \"\",\n      \"updated_at\": \"\"\n    }";
  };
  EXPECT_NE(r.output.find("  \"statuses\": [\n" + entry("a", "failure") + ",\n" + entry("b", "pending") + ",\n" +
                          entry("c", "error") + "\n  ],\n"),
            std::string::npos)
      << r.output;
}

TEST(PullStatus, ReportsTheRunOrItsAbsence) {
  struct Case {
    std::string runs;
    std::vector<std::string> extra;  // replies after the list
    std::string tail;                // from "statuses" to the end
    int requests;
  };
  const std::string nullStatuses = "  \"statuses\": null,\n";
  // A run without a link: the log text then ends after its first sentence instead of pointing to a
  // page.
  const std::string noURLRun = R"({"id":0,"title":"listed","status":"running"})";
  // Whether a run exists is decided by the list, not by the total: a count of 5 with a missing or
  // null list still means no run. In that case the ci_run key is left out, while the statuses are
  // printed as null.
  const Case cases[] = {
      {kNoRuns,
       {},
       nullStatuses + "  \"ci_log\": \"No ForgeJo Actions run found for this pull request head SHA.\"\n}\n",
       3},
      {R"({"total_count":5})",
       {},
       nullStatuses + "  \"ci_log\": \"No ForgeJo Actions run found for this pull request head SHA.\"\n}\n",
       3},
      {R"({"workflow_runs":null,"total_count":5})",
       {},
       nullStatuses + "  \"ci_log\": \"No ForgeJo Actions run found for this pull request head SHA.\"\n}\n",
       3},
      // A listed run without an id is taken as listed, without a second request.
      {R"({"workflow_runs":[)" + noURLRun + R"(]})",
       {},
       nullStatuses + R"(  "ci_run": {
    "id": 0,
    "index_in_repo": 0,
    "title": "listed",
    "status": "running",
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
  "ci_log": "ForgeJo Actions run logs are not exposed by this API response."
}
)",
       3},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    forge.reply(200, pullReply()).reply(200, combinedReply("", 0, "null")).reply(200, c.runs);
    auto r = runVorn(f, {"pr", "status", "9"});
    EXPECT_EQ(static_cast<int>(forge.requests.size()), c.requests) << c.runs;
    auto at = r.output.find("  \"statuses\"");
    // This has to be an ASSERT, since substr throws when it is given npos.
    ASSERT_NE(at, std::string::npos) << r.output;
    // Comparing through to the end of the output also catches a ci_run block printed where none
    // belongs.
    EXPECT_EQ(r.output.substr(at), c.tail) << c.runs;
  }
}

TEST(PullStatus, FailsWithoutAPartialRecord) {
  struct Case {
    std::string name;
    std::vector<testkit::ScriptedReply> replies;
    std::string error;
    int requests;
  };
  const std::string notFound = R"({"message":"not found"})";
  // Each row queues as many replies as it expects requests, so the command must stop at the first
  // failure. A head that is missing its sha ends it after one request, because both later queries
  // need the sha. A total sent as a string is refused, not converted.
  const Case cases[] = {
      {"no head sha", {{200, pullReply("open", "true", R"({"ref":"feature"})")}}, "pull request head sha is empty", 1},
      {"null head", {{200, pullReply("open", "true", "null")}}, "pull request head sha is empty", 1},
      {"status refused",
       {{200, pullReply()}, {404, notFound}},
       R"(ForgeJo API returned 404 Not Found: {\"message\":\"not found\"})",
       2},
      {"runs refused",
       {{200, pullReply()}, {200, combinedReply("", 0, "null")}, {500, "oops"}},
       "ForgeJo API returned 500 Internal Server Error: oops",
       3},
      {"run refused",
       {{200, pullReply()}, {200, combinedReply("", 0, "null")}, {200, kOneRun}, {404, notFound}},
       R"(ForgeJo API returned 404 Not Found: {\"message\":\"not found\"})",
       4},
      {"bad status type",
       {{200, pullReply()}, {200, R"({"state":"success","total_count":"1"})"}},
       R"(decode ForgeJo API response: cannot decode string into integer field \"total_count\")",
       2},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& reply : c.replies) forge.replyWith(reply);
    auto r = runVorn(f, {"pr", "status", "9"});
    // The output must be the failure document and nothing else, even when earlier requests had
    // already filled part of the record.
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.name;
    EXPECT_EQ(static_cast<int>(forge.requests.size()), c.requests) << c.name;
  }
}

TEST(PullStatus, SelectsTheOpenPullRequestOfTheBranch) {
  FakeDeps f;
  // This name equals the head ref in the default pull reply, which is how the listed pull request
  // is matched to the branch.
  f.deps.getCurrentBranch = [](const Context&) -> Result<std::string> { return std::string("feature"); };
  auto& forge = f.network();
  // The list reply comes ahead of the usual poll: the pull request chosen from it is then fetched
  // again by its number.
  forge.reply(200, "[" + pullReply() + "]");
  scriptPoll(forge, pullReply(), combinedReply("pending", 1, "[" + kStatusEntry + "]"));
  auto r = runVorn(f, {"pr", "status"});
  EXPECT_EQ(forge.requests[0].url, testkit::kBase + "/pulls?state=open");
  EXPECT_EQ(forge.requests[1].url, testkit::kBase + "/pulls/9");
  EXPECT_NE(r.output.find("\"ci_complete\": false"), std::string::npos) << r.output;

  auto two = runVorn(f, {"pr", "status", "1", "2"});
  EXPECT_EQ(two.output, failureDoc("pr status accepts at most one pull request number"));
}

// `pr wait` with a fake clock: every pause moves the clock, and polls take no time.
struct WaitRun {
  FakeDeps f;
  TimePoint clock{};
  std::vector<Duration> pauses;
  std::vector<bool> requestDeadlines;
  // When set, the next pause is recorded and then fails with this text, without moving the clock.
  std::string sleepError;

  // The lambdas keep a pointer to this object, so a WaitRun must stay where it was built. A copy
  // would still move the clock and fill the pauses of the first one.
  WaitRun() {
    f.deps.now = [this] { return clock; };
    f.deps.sleep = [this](const Context&, Duration d) -> Status {
      // Recorded before the error check, so an interrupted pause shows up in the list as well.
      pauses.push_back(d);
      if (!sleepError.empty()) return fail(sleepError);
      clock += d;
      return ok();
    };
  }
};

// One poll as the forge answers it.
struct Poll {
  std::string state = "open";
  std::string mergeable = "true";
  std::string ciState;  // "" with statuses null: no CI status at all
  bool run = false;
};

void scriptWaitPoll(FakeDoer& forge, const Poll& p) {
  // The single entry says success whatever the combined state is, so the verdict can come only
  // from the combined state.
  std::string combined =
      p.ciState.empty() ? combinedReply("", 0, "null") : combinedReply(p.ciState, 1, "[" + kStatusEntry + "]");
  scriptPoll(forge, pullReply(p.state, p.mergeable), combined, p.run ? kOneRun : kNoRuns);
}

// The lines that end a wait document.
std::string waitTail(bool timedOut, bool noCI, const std::string& result, int polls) {
  return std::string("  \"timed_out\": ") + (timedOut ? "true" : "false") +
         ",\n  \"no_ci\": " + (noCI ? "true" : "false") + ",\n  \"wait_result\": \"" + result +
         "\",\n  \"polls\": " + std::to_string(polls) + "\n}\n";
}

TEST(PullWait, EndsAsThePollsSay) {
  using P = Poll;
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<Poll> polls;
    std::string tail;
    std::vector<Duration> pauses;
  };
  const P noCI{};
  const P pending{.ciState = "pending"};
  // Without flags the pause is 15s. A pause is cut to the time left and no poll is made at the
  // deadline: with 20s by 15s, polls run at 0s and 15s and the last pause is 5s. Completion wins
  // over closing. Two no-CI polls in a row end the wait, and a pending one between them restarts
  // the count. A listed run, or a mergeable value other than true, keeps a poll from counting as
  // no CI. A single no-CI poll at the deadline gives both timed_out and the result no_ci.
  const Case cases[] = {
      {"complete at once", {}, {P{.ciState = "failure"}}, waitTail(false, false, "ci_complete", 1), {}},
      {"complete after pending",
       {},
       {pending, P{.ciState = "pending", .run = true}, P{.ciState = "success"}},
       waitTail(false, false, "ci_complete", 3),
       {15s, 15s}},
      {"complete and closed",
       {},
       {P{.state = "closed", .ciState = "success"}},
       waitTail(false, false, "ci_complete", 1),
       {}},
      {"closed", {}, {pending, P{.state = "closed", .ciState = "pending"}}, waitTail(false, false, "closed", 2), {15s}},
      {"closed without CI", {}, {P{.state = "closed"}}, waitTail(false, true, "closed", 1), {}},
      {"Closed is not closed",
       {"--timeout", "20s"},
       {P{.state = "Closed", .ciState = "pending"}, pending},
       waitTail(true, false, "timed_out", 2),
       {15s, 5s}},
      {"no CI twice", {}, {noCI, noCI}, waitTail(false, true, "no_ci", 2), {15s}},
      {"no CI count restarts", {}, {noCI, pending, noCI, noCI}, waitTail(false, true, "no_ci", 4), {15s, 15s, 15s}},
      {"a run is CI",
       {"--timeout", "20s"},
       {P{.run = true}, P{.run = true}},
       waitTail(true, false, "timed_out", 2),
       {15s, 5s}},
      {"no verdict is not no CI",
       {"--timeout", "40s", "--interval", "20s"},
       {P{.mergeable = ""}, P{.mergeable = "null"}},
       waitTail(true, false, "timed_out", 2),
       {20s, 20s}},
      {"unmergeable is not no CI",
       {"--timeout", "5s"},
       {P{.mergeable = "false"}},
       waitTail(true, false, "timed_out", 1),
       {5s}},
      {"20s by 15s", {"--timeout", "20s"}, {pending, pending}, waitTail(true, false, "timed_out", 2), {15s, 5s}},
      {"5s by 15s", {"--timeout", "5s"}, {pending}, waitTail(true, false, "timed_out", 1), {5s}},
      {"30s by 15s",
       {"--timeout=30s", "--interval=15s"},
       {pending, pending},
       waitTail(true, false, "timed_out", 2),
       {15s, 15s}},
      {"deadline after one no-CI poll", {"--timeout", "5s"}, {noCI}, waitTail(true, true, "no_ci", 1), {5s}},
      {"fractions",
       {"--timeout", "1.5s", "--interval", "500ms"},
       {pending, pending, pending},
       waitTail(true, false, "timed_out", 3),
       {500ms, 500ms, 500ms}},
  };
  for (const auto& c : cases) {
    WaitRun w;
    auto& forge = w.f.network();
    for (const auto& p : c.polls) scriptWaitPoll(forge, p);
    std::vector<std::string> args = {"pr", "wait", "9"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runVorn(w.f, args);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(r.output.ends_with(c.tail)) << c.name << "\n" << r.output;
    EXPECT_EQ(w.pauses, c.pauses) << c.name;
    // Leftover replies would mean fewer polls than the row scripted, so the poll count in the
    // output is checked against real requests.
    EXPECT_TRUE(forge.replies.empty()) << c.name << ": polls left unmade";
    // With the tail checked above, this shows a success document that opens with the number of the
    // pull request, so the polls before the last leave no output ahead of it.
    ASSERT_TRUE(r.output.starts_with(successDoc("  \"number\": 9,\n"))) << c.name;
    // Each request of each poll has to carry a deadline, or a stalled forge could hold the command
    // past its time limit.
    for (const auto& req : forge.requests) EXPECT_TRUE(req.hasDeadline) << c.name << " " << req.url;
  }
}

// The longest durations on a clock that has run for a month: the deadline
// is held at the clock's end instead of wrapping into the past.
TEST(PullWait, TakesDurationsAsLongAsTheClockHolds) {
  // This is 9223372036854775807 nanoseconds, the largest value of a signed 64-bit count. Adding it
  // to any clock reading above zero would overflow.
  const std::string longest = "2562047h47m16.854775807s";
  struct Case {
    std::string interval;
    std::vector<Poll> polls;
    std::string tail;
    std::vector<Duration> pauses;
  };
  // The first row shows that a huge timeout does not end the wait early. In the second the
  // interval is just as long, so the pause must be cut to what the clock has left: its maximum
  // less the 720 hours already gone.
  const Case cases[] = {
      {"15s",
       {Poll{.ciState = "pending"}, Poll{.ciState = "success"}},
       waitTail(false, false, "ci_complete", 2),
       {15s}},
      // One pause, until the clock's end.
      {longest, {Poll{.ciState = "pending"}}, waitTail(true, false, "timed_out", 1), {Duration::max() - 720h}},
  };
  for (const auto& c : cases) {
    WaitRun w;
    // Thirty days in, so start plus timeout goes past the end of the clock. From a clock at zero
    // the sum would still fit and the limit would not be reached.
    w.clock = TimePoint{} + 720h;
    auto& forge = w.f.network();
    for (const auto& p : c.polls) scriptWaitPoll(forge, p);
    auto r = runVorn(w.f, {"pr", "wait", "9", "--timeout", longest, "--interval", c.interval});
    EXPECT_TRUE(r.output.ends_with(c.tail)) << c.interval << "\n" << r.output;
    EXPECT_EQ(w.pauses, c.pauses) << c.interval;
  }
}

TEST(PullWait, ChecksItsDurationsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
  };
  // A bare 0 parses and is refused for its value, while a bare 15 has no unit and is no duration.
  // Outer blanks are trimmed before the value is quoted, but an inner one makes it invalid. When
  // both flags are bad, the timeout is reported. A number of hours too large to hold is invalid,
  // not clamped.
  const Case cases[] = {
      {{"--timeout", "0s"}, "--timeout must be greater than zero"},
      {{"--timeout", "0"}, "--timeout must be greater than zero"},
      {{"--timeout", "-5m"}, "--timeout must be greater than zero"},
      {{"--interval", "15"}, R"(invalid --interval duration \"15\")"},
      {{"--interval", " 1 s "}, R"(invalid --interval duration \"1 s\")"},
      {{"--timeout", ""}, R"(invalid --timeout duration \"\")"},
      {{"--timeout", "10x", "--interval", "0s"}, R"(invalid --timeout duration \"10x\")"},
      {{"--timeout", "99999999999h"}, R"(invalid --timeout duration \"99999999999h\")"},
  };
  for (const auto& c : cases) {
    WaitRun w;
    std::vector<std::string> args = {"pr", "wait", "9"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runVorn(w.f, args);
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.flags[1];
    // The durations are checked before the forge is contacted, so a bad flag costs no request.
    EXPECT_EQ(w.f.noNetwork->calls, 0);
  }
  // Surrounding blanks are trimmed.
  WaitRun w;
  scriptWaitPoll(w.f.network(), Poll{.ciState = "success"});
  auto r = runVorn(w.f, {"pr", "wait", "9", "--timeout", " 15s ", "--interval", "\t1m "});
  EXPECT_TRUE(r.output.ends_with(waitTail(false, false, "ci_complete", 1))) << r.output;
}

TEST(PullWait, FailsWithThePollsOrThePausesError) {
  // A failed poll ends the wait with its error; earlier records are not printed.
  WaitRun w;
  auto& forge = w.f.network();
  scriptWaitPoll(forge, Poll{.ciState = "pending"});
  // Status 0 with an error text stands for a call that got no response. It answers the first
  // request of the second poll.
  forge.replyWith({0, "", "", "GET \"x\": context deadline exceeded"});
  auto r = runVorn(w.f, {"pr", "wait", "9"});
  EXPECT_EQ(r.output, failureDoc(R"(call ForgeJo API: GET \"x\": context deadline exceeded)"));

  WaitRun interrupted;
  interrupted.sleepError = "context canceled";
  scriptWaitPoll(interrupted.f.network(), Poll{.ciState = "pending"});
  r = runVorn(interrupted.f, {"pr", "wait", "9"});
  EXPECT_EQ(r.output, failureDoc("context canceled"));
  // The failed pause ends the wait at once: there is one pause and no further poll.
  EXPECT_EQ(interrupted.pauses, std::vector<Duration>{15s});

  // Without a number every poll selects again: a pull request that closed
  // meanwhile is no longer found.
  WaitRun byBranch;
  // The callback itself checks for the deadline. Without one, its error text would replace the
  // expected message in the output and so fail the comparison below.
  byBranch.f.deps.getCurrentBranch = [](const Context& ctx) -> Result<std::string> {
    if (!ctx.deadline()) return fail("the branch query ran without the wait's deadline");
    return std::string("feature");
  };
  auto& f2 = byBranch.f.network();
  // A poll without a number starts with the list, so the first takes four replies. The empty list
  // queued last answers the start of the second poll.
  f2.reply(200, "[" + pullReply() + "]");
  scriptWaitPoll(f2, Poll{.ciState = "pending"});
  f2.reply(200, "[]");
  r = runVorn(byBranch.f, {"pr", "wait"});
  EXPECT_EQ(r.output, failureDoc(R"(no open pull request found for branch \"feature\")"));
}

// The time limit bounds the whole command from its start: the remote query
// before the first poll runs under the same deadline as the polls, read on
// the injected clock.
TEST(PullWait, BoundsTheGitQueriesByItsDeadline) {
  WaitRun w;
  std::optional<TimePoint> remoteDeadline;
  w.f.deps.getRemoteURL = [&](const Context& ctx, const std::string&) -> Result<std::string> {
    remoteDeadline = ctx.deadline();
    return fail("get git remote \"origin\": context deadline exceeded");
  };
  auto r = runVorn(w.f, {"pr", "wait", "9", "--timeout", "3s"});
  EXPECT_EQ(r.output, failureDoc(R"(get git remote \"origin\": context deadline exceeded)"));
  ASSERT_TRUE(remoteDeadline);
  // No pause was made, so the clock still shows the start, and the deadline must be exactly the
  // timeout after it.
  EXPECT_EQ(*remoteDeadline, w.clock + 3s);

  // The deadline of the polls is the same one, not one taken after git answered.
  WaitRun slowGit;
  std::optional<TimePoint> pollDeadline;
  slowGit.f.deps.getRemoteURL = [&](const Context&, const std::string&) -> Result<std::string> {
    // The fake git query uses up two of the three seconds before the first poll.
    slowGit.clock += 2s;
    return std::string("https://forge.example/owner/repo.git");
  };
  auto& forge = slowGit.f.network();
  scriptWaitPoll(forge, Poll{.ciState = "pending"});
  r = runVorn(slowGit.f, {"pr", "wait", "9", "--timeout", "3s"});
  EXPECT_TRUE(r.output.ends_with(waitTail(true, false, "timed_out", 1))) << r.output;
  // One second is left, 3s less the 2s spent in git, so the pause is cut to that. A deadline taken
  // after the query would give a pause of 3s.
  EXPECT_EQ(slowGit.pauses, std::vector<Duration>{1s});
}

}  // namespace
}  // namespace vorn
