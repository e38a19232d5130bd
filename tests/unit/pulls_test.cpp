/*
 * Runs the `pr` subcommands against a scripted forge and compares both the requests sent and the
 * whole printed document with expected text. A typical test builds a FakeDeps, queues replies
 * through `network()`, calls runVorn, and then checks the transcript next to the output. Tests
 * about early refusals leave `network()` uncalled and check that `noNetwork->calls` stayed 0.
 * Tests of pull request selection skip the printed document and call the selection code directly
 * through `selected`, so they see plain error messages, not JSON-escaped ones. Many tests are
 * tables whose rows run on a fresh FakeDeps, so queued replies and recorded requests do not leak
 * from one row to the next.
 */
#include <gtest/gtest.h>

#include "commands/arguments.hpp"
#include "core/quote.hpp"
#include "core/try.hpp"
#include "pulls/selection.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::indent;
using testkit::runVorn;
using testkit::ScriptedReply;
using testkit::successDoc;

using testkit::getRequest;
using testkit::kBase;
using testkit::linkHeader;
using testkit::numberedPage;
using testkit::sendRequest;

// The API addresses expected below derive from this remote: host `forge.example`, owner `owner`,
// repository `repo`, without the `.git` ending. Changing it means changing the URLs written out in
// the replies and dry-run documents too.
const std::string kRemote = "https://forge.example/owner/repo.git";

// The arguments as the command line gives them, checked by the command's row.
Result<commandArgs> checked(const std::string& command, const std::vector<std::string>& args) {
  // The command name is split at the space, so "pr merge" is looked up as two words. The lookup
  // result is dereferenced without a check, so `command` must name an existing command.
  return checkArguments(*findCommand(split(command, " ")), cli::Invocation(nullptr, args));
}

// The selection of `command` (pr status, pr wait or pr logs) on these arguments.
Result<pullRequestStatusPullOutput> selected(const std::string& command, const std::vector<std::string>& args,
                                             const appDeps& deps) {
  // A failed argument check returns here, before the forge client is built. That is why the cases
  // with a bad number or too many numbers expect no request and no branch query.
  TRY_ASSIGN(auto given, checked(command, args));
  const forgeClient forge({"forge.example", "owner", "repo"}, deps);
  return pullRequestForCommand(Context::background(), decodeInput<pullRequestSelector>(given), forge, deps);
}

// `a` is taken by value, so the fixed words of a command can be passed as a literal list and
// extended in place. The order is kept: command words first, then the flags of the case.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A forge pull request: branch, mergeability and other keys that the issue
// record drops.
const std::string kPullReply = R"({"id":12,"number":3,"title":"Add login","body":"","state":"open",
  "url":"https://forge.example/api/v1/repos/owner/repo/pulls/3","html_url":"https://forge.example/owner/repo/pulls/3",
  "user":{"login":"alice"},"mergeable":true,"merged":false,"head":{"ref":"feature","sha":"abc"},
  "base":{"ref":"main","sha":"def"},"created_at":"c","updated_at":"u"})";

// The record as printed from kPullReply: `mergeable`, `merged`, `head` and `base` are gone. The
// indentation is that of an object directly under a top-level key, and the text ends in a newline,
// so callers add only the closing brace.
const std::string kPullPrinted = R"(    "id": 12,
    "number": 3,
    "title": "Add login",
    "body": "",
    "state": "open",
    "url": "https://forge.example/api/v1/repos/owner/repo/pulls/3",
    "html_url": "https://forge.example/owner/repo/pulls/3",
    "user": {
      "login": "alice"
    },
    "created_at": "c",
    "updated_at": "u"
)";

// A blank status counts as no filter: neither "" nor "   " adds a query. Other values are trimmed
// first, so " closed " is sent as `state=closed`.
TEST(PullList, SendsTheTrimmedStatusAsTheStateFilter) {
  struct Case {
    std::vector<std::string> flags;
    std::string query;
  };
  const Case cases[] = {
      {{}, ""},
      {{"--status", ""}, ""},
      {{"--status", "   "}, ""},
      {{"--status", "open"}, "?state=open"},
      {{"--status", " closed "}, "?state=closed"},
      {{"--status=all"}, "?state=all"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    forge.reply(200, "[" + kPullReply + "]");
    // The stray word "ignored" is there on purpose: `pr ls` accepts positional arguments and drops
    // them, unlike `pr create`, which refuses them.
    auto r = runVorn(f, concat({"pr", "ls", "ignored"}, c.flags));
    EXPECT_EQ(forge.transcript(), getRequest("/pulls" + c.query)) << c.query;
    // Records in a list sit one level deeper than a single record, hence the two extra spaces of
    // indentation.
    EXPECT_EQ(r.output, successDoc("  \"pull_requests\": [\n    {\n" + indent(kPullPrinted, 2) + "    }\n  ]\n}\n"))
        << c.query;
  }
}

// Statuses are matched case-sensitively after trimming, so "Open" is refused and " merged " is
// quoted in the error without its blanks. The backslashes in the expected errors belong to the
// text, because the message is printed inside a JSON string.
TEST(PullList, RefusesOtherStatusesBeforeAnyRequest) {
  struct Case {
    std::string remote;
    std::string status;
    std::string error;
  };
  const Case cases[] = {
      {kRemote, "Open", R"(unsupported pull request status \"Open\")"},
      {kRemote, " merged ", R"(unsupported pull request status \"merged\")"},
      {kRemote, "open,closed", R"(unsupported pull request status \"open,closed\")"},
      // The repository comes first, so a bad status goes unreported there.
      {"owner/repo", "merged", R"(unsupported git remote URL \"owner/repo\")"},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    EXPECT_EQ(runVorn(f, {"pr", "ls", "--status", c.status}).output, failureDoc(c.error)) << c.status;
    EXPECT_EQ(f.noNetwork->calls, 0) << c.status;
  }
}

TEST(PullList, OmitsTheListWhenEmptyAndReportsFailures) {
  FakeDeps f;
  auto& forge = f.network();
  // The replies are used in order, one per run: the empty list goes to the first `pr ls`, the 500
  // to the second. An empty list leaves out the `pull_requests` key altogether, so the first
  // document is the bare success one.
  forge.reply(200, "[]").reply(500, "oops");
  EXPECT_EQ(runVorn(f, {"pr", "ls"}).output, successDoc());
  EXPECT_EQ(runVorn(f, {"pr", "ls"}).output, failureDoc("ForgeJo API returned 500 Internal Server Error: oops"));
}

TEST(PullList, PagesOnlyWhenAskedAndSaysWhatTheListHolds) {
  // Two pages of one list of 40: 30 records from number 115 down, then 10 from number 85 down. The
  // Link header tells them apart: only the first page names a `next`.
  const std::vector<httpHeader> firstOfTwo = {linkHeader({"next", "last"}), {"X-Total-Count", "40"}};
  const std::vector<httpHeader> lastOfTwo = {linkHeader({"first", "prev"}), {"X-Total-Count", "40"}};
  const std::string paged = "  \"pull_requests\": [\n" + testkit::numberedRecords(115, 30) + "\n  ],\n";
  struct Case {
    std::vector<std::string> flags;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> queries;
    std::string rest;
  };
  // `has_more` follows the Link header: page 8 links only `first`, so it is false although the
  // total is 40. `--all` asks for 50 records a page, yet goes on after receiving 30, because a
  // next page is linked; a short page does not end the list. Its `page` is the last one read, and
  // `truncated` is printed for `--all` but not for `--page`.
  const Case cases[] = {
      // Without the paging flags: one request and the document it always was.
      {{"--status", "open"},
       {numberedPage(115, 30, firstOfTwo)},
       {"?state=open"},
       "  \"pull_requests\": [\n" + testkit::numberedRecords(115, 30) + "\n  ]\n}\n"},
      {{"--status", "open", "--page", "1"},
       {numberedPage(115, 30, firstOfTwo)},
       {"?page=1&state=open"},
       paged + "  \"total_count\": 40,\n  \"page\": 1,\n  \"has_more\": true\n}\n"},
      {{"--limit", "5", "--page", "8"},
       {{.code = 200, .body = "[]", .headers = {{"Link", "<x>; rel=\"first\""}, {"X-Total-Count", "40"}}}},
       {"?limit=5&page=8"},
       "  \"total_count\": 40,\n  \"page\": 8,\n  \"has_more\": false\n}\n"},
      {{"--all", "--status", "open"},
       {numberedPage(115, 30, firstOfTwo), numberedPage(85, 10, lastOfTwo)},
       {"?limit=50&state=open", "?limit=50&page=2&state=open"},
       "  \"pull_requests\": [\n" + testkit::numberedRecords(115, 40) +
           "\n  ],\n  \"total_count\": 40,\n  \"page\": 2,\n  \"has_more\": false,\n  \"truncated\": false\n}\n"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& reply : c.replies) forge.replyWith(reply);
    auto r = runVorn(f, concat({"pr", "ls"}, c.flags));
    EXPECT_EQ(r.output, successDoc(c.rest)) << c.flags.back();
    std::string sent;
    // The transcript separates requests with a newline and has none at the end, so the expected
    // text is joined the same way.
    for (const auto& q : c.queries) sent += (sent.empty() ? "" : "\n") + getRequest("/pulls" + q);
    EXPECT_EQ(forge.transcript(), sent) << c.flags.back();
  }
  // No `network()` call here: both flag errors must be found before a request is made, and the
  // counter below covers the two runs together.
  FakeDeps f;
  EXPECT_EQ(runVorn(f, {"pr", "ls", "--all", "--page", "2"}).output, failureDoc("use only one of --page or --all"));
  EXPECT_EQ(runVorn(f, {"pr", "ls", "--limit", "0"}).output, failureDoc("--limit must be greater than zero"));
  EXPECT_EQ(f.noNetwork->calls, 0);
}

// Git queries of `pr create`, recorded in the order they ran.
struct BranchQueries {
  // Shows which git questions were asked as well as their order, so a test can also prove that a
  // flag made a question unnecessary.
  std::vector<std::string> calls;
  // The answer to the current-branch query. It is read when the query runs, so a test may replace
  // it with a failure to act out a detached head.
  Result<std::string> current = std::string("feature");

  // The callbacks capture `this`, so the object must neither move nor go away while commands run
  // on `f`.
  void install(FakeDeps& f) {
    f.deps.getCurrentBranch = [this](const Context&) {
      calls.push_back("current");
      return current;
    };
    // The remote's name is recorded with the call, which lets the cases check that `origin` was
    // asked. The answer "develop" differs from the "main" given by flag, so the two sources cannot
    // be confused.
    f.deps.getDefaultBaseBranch = [this](const Context&, const std::string& remote) -> Result<std::string> {
      calls.push_back("default " + remote);
      return std::string("develop");
    };
  }
};

// The dry-run document of `pr create` for a payload given as its four
// printed (already escaped) values.
std::string createDryRunDoc(const std::vector<std::string>& v) {
  // Needs four entries in the order title, body, head, base. The values are pasted in unescaped,
  // so a body ending in a newline must be passed as `b\\n`.
  return successDoc("  \"dry_run\": true,\n  \"method\": \"POST\",\n  \"url\": \"" + kBase +
                    "/pulls\",\n  \"payload\": {\n    \"title\": \"" + v[0] + "\",\n    \"body\": \"" + v[1] +
                    "\",\n    \"head\": \"" + v[2] + "\",\n    \"base\": \"" + v[3] + "\"\n  }\n}\n");
}

// Git is asked only for what the flags leave open: a blank `--head` counts as missing and triggers
// the current-branch query, while a given `--base` spares the default-branch one. The current
// branch comes first, so on a detached head the base is not asked for. Argument errors, such as a
// missing title, come before both queries.
TEST(PullCreate, GathersThePayloadInOrderBeforeTheDryRun) {
  struct Case {
    std::vector<std::string> flags;
    bool detached;
    std::vector<std::string> payload;  // title, body, head, base; empty when it fails
    std::string error;
    std::vector<std::string> queries;
  };
  const std::string onlyOne = "use only one of --body, --body-file, or --body-stdin";
  const Case cases[] = {
      {{"--title", "T"}, false, {"T", "", "feature", "develop"}, "", {"current", "default origin"}},
      {{"--title", " T ", "--head", " x ", "--base", " y ", "--body", "b\n"}, false, {"T", "b\\n", "x", "y"}, "", {}},
      {{"--title", "T", "--head", "  ", "--base", "main"}, false, {"T", "", "feature", "main"}, "", {"current"}},
      {{"--title", "T", "--head", "x", "--base", "x"}, true, {"T", "", "x", "x"}, "", {}},
      {{"--title", "T"}, true, {}, "current git branch is empty; use --head", {"current"}},
      {{"--title", "T", "extra"}, false, {}, "pr create does not accept positional arguments", {}},
      {{"--head", "x"}, false, {}, "--title is required", {}},
      {{"--title", "T", "--body", "a", "--body-stdin"}, false, {}, onlyOne, {}},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    // Standard input has content, yet must stay unread in these cases, even in the one that passes
    // `--body-stdin`: the clash with `--body` is reported before reading.
    f.setStdin("unused");
    BranchQueries git;
    if (c.detached) git.current = fail("current git branch is empty; use --head");
    git.install(f);
    auto r = runVorn(f, concat({"pr", "create", "--dry-run"}, c.flags));
    // An empty payload marks a case that must fail; otherwise `error` is unused.
    EXPECT_EQ(r.output, c.payload.empty() ? failureDoc(c.error) : createDryRunDoc(c.payload)) << c.flags[0];
    EXPECT_EQ(git.calls, c.queries) << r.output;
    EXPECT_EQ(f.in->reads, 0) << r.output;
    EXPECT_EQ(f.noNetwork->calls, 0) << r.output;
  }
}

TEST(PullCreate, PostsThePayloadAndPrintsTheReplyAsAnIssueRecord) {
  FakeDeps f;
  BranchQueries git;
  git.install(f);
  f.setStdin("from \xff stdin\n");
  auto& forge = f.network();
  forge.reply(201, kPullReply);
  auto r = runVorn(f, {"pr", "create", "--title", "Add login", "--body-stdin"});
  EXPECT_EQ(forge.transcript(),
            sendRequest("POST", "/pulls",
                        R"({"title":"Add login","body":"from \ufffd stdin\n","head":"feature","base":"develop"})"));
  EXPECT_EQ(r.output, successDoc("  \"pull_request\": {\n" + kPullPrinted + "  }\n}\n"));
}

// Equal head and base are not checked locally: the request goes out and the forge's 422 becomes
// the failure. The reply body is quoted whole in the message, so its own quotes appear escaped.
TEST(PullCreate, ReportsTheForgesRefusal) {
  FakeDeps f;
  auto& forge = f.network();
  forge.reply(422, R"({"message":"Invalid PullRequest: There are no changes between the head and the base"})");
  auto r = runVorn(f, {"pr", "create", "--title", "T", "--head", "x", "--base", "x"});
  EXPECT_EQ(r.output, failureDoc(R"(ForgeJo API returned 422 Unprocessable Entity: {\"message\":\"Invalid )"
                                 R"(PullRequest: There are no changes between the head and the base\"})"));
}

// Runs the argument check alone, with no remote or forge. The message is compared before it is put
// into a document, so `quote` supplies the expected form instead of hand-written backslashes.
TEST(PullNumber, ParsesOnePositiveDecimalArgument) {
  for (const auto& c : testkit::kNumberCases) {
    auto n = checked("pr merge", {c.text});
    if (c.value)
      EXPECT_EQ(n.value().number, *c.value) << c.text;
    else
      EXPECT_EQ(n.error().message, "invalid pull request number " + quote(c.text)) << c.text;
  }
}

// What the write commands `pr merge` and `pr close` send and print, and how
// they fail, run after run.
struct WriteCase {
  // The arguments start with the command words, and `reply` is the single answer the forge gives.
  // It may be a transport error instead of a status code.
  std::vector<std::string> args;
  ScriptedReply reply;
  std::string sent;    // the transcript
  std::string output;  // the whole document
};

void runWriteCases(const std::vector<WriteCase>& cases) {
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    forge.replyWith(c.reply);
    auto r = runVorn(f, c.args);
    // The exit status is 0 for refused and failed writes too: a failure shows only in the printed
    // document, so callers must read that and not the status.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(forge.transcript(), c.sent) << c.args.back();
    EXPECT_EQ(r.output, c.output) << c.args.back();
  }
}

// `number` is pasted in as a bare JSON number, so it must be the normalised form: "9" for an
// argument of "+0009".
std::string mergedDoc(const std::string& number, const std::string& method) {
  return successDoc("  \"merged\": true,\n  \"number\": " + number + ",\n  \"method\": \"" + method + "\"\n}\n");
}

TEST(PullMerge, PostsTheMethodAndTrustsOnlyTheForgesVerdict) {
  // A 2xx status alone decides success: 200 with an empty body, 204 and 200 with "not json" all
  // print `merged`. Any other status here, or a lost connection, is a failure. The transport case
  // still expects a request in the transcript, as it is recorded even though no answer came.
  runWriteCases({
      {{"pr", "merge", "9"},
       {200, ""},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"merge"})"),
       mergedDoc("9", "merge")},
      {{"pr", "merge", "9", "--method", " squash "},
       {200, ""},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"squash"})"),
       mergedDoc("9", "squash")},
      {{"pr", "merge", "--method", "fast-forward-only", "+0009"},
       {204, ""},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"fast-forward-only"})"),
       mergedDoc("9", "fast-forward-only")},
      // The reply body of a merge is never decoded.
      {{"pr", "merge", "9", "--method", "rebase"},
       {200, "not json"},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"rebase"})"),
       mergedDoc("9", "rebase")},
      {{"pr", "merge", "9"},
       {405, R"({"message":"Please try again later: the pull request is not mergeable"})"},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"merge"})"),
       failureDoc(R"(ForgeJo API returned 405 Method Not Allowed: {\"message\":\"Please try again later: )"
                  R"(the pull request is not mergeable\"})")},
      {{"pr", "merge", "9"},
       {409, R"({"message":"PR is closed"})"},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"merge"})"),
       failureDoc(R"(ForgeJo API returned 409 Conflict: {\"message\":\"PR is closed\"})")},
      // The forge wants a commit id for this method, which is never sent:
      // its refusal is a failure, never a merge.
      {{"pr", "merge", "9", "--method", "manually-merged"},
       {422, R"({"message":"MergeCommitID is required"})"},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"manually-merged"})"),
       failureDoc(R"(ForgeJo API returned 422 Unprocessable Entity: {\"message\":\"MergeCommitID is required\"})")},
      {{"pr", "merge", "9"},
       {.transportError = "connection refused"},
       sendRequest("POST", "/pulls/9/merge", R"({"Do":"merge"})"),
       failureDoc("call ForgeJo API: connection refused")},
  });
}

TEST(PullClose, PatchesTheStateAndTrustsOnlyTheForgesVerdict) {
  const std::string closed = successDoc("  \"closed\": true,\n  \"number\": 9\n}\n");
  // The first reply describes pull request 3 in state `open`, yet the document says that 9 is
  // closed. The number comes from the argument and the verdict from the status code, so the body
  // has no say; the empty 201 body shows the same.
  runWriteCases({
      {{"pr", "close", "9"}, {201, kPullReply}, sendRequest("PATCH", "/pulls/9", R"({"state":"closed"})"), closed},
      {{"pr", "close", "009"}, {201, ""}, sendRequest("PATCH", "/pulls/9", R"({"state":"closed"})"), closed},
      {{"pr", "close", "9"},
       {404, R"({"errors":null,"message":"The target couldn't be found."})"},
       sendRequest("PATCH", "/pulls/9", R"({"state":"closed"})"),
       failureDoc(R"(ForgeJo API returned 404 Not Found: {\"errors\":null,\"message\":\"The target couldn't )"
                  R"(be found.\"})")},
  });
}

TEST(PullWrites, CheckTheNumberAndMethodBeforeAnyRequestAlsoInADryRun) {
  struct Case {
    std::string remote;
    std::vector<std::string> args;
    std::string error;
  };
  // The rows fix the order of the checks: remote, argument count, number, then merge method. "x"
  // with method "ff" reports the number, and a bad remote hides even a missing number. A blank
  // method is refused as "", whereas `pr ls` treats a blank status as not given. The `--` lets
  // "-3" through as a positional argument and not a flag.
  const Case cases[] = {
      {kRemote, {"pr", "merge"}, "pr merge requires exactly one pull request number"},
      {kRemote, {"pr", "merge", "--dry-run"}, "pr merge requires exactly one pull request number"},
      {kRemote, {"pr", "merge", "1", "2"}, "pr merge requires exactly one pull request number"},
      {kRemote, {"pr", "merge", "0", "--dry-run"}, R"(invalid pull request number \"0\")"},
      {kRemote, {"pr", "merge", "9", "--method", "Squash", "--dry-run"}, R"(unsupported merge method \"Squash\")"},
      {kRemote, {"pr", "merge", "9", "--method", "ff"}, R"(unsupported merge method \"ff\")"},
      {kRemote, {"pr", "merge", "9", "--method", "  "}, R"(unsupported merge method \"\")"},
      {kRemote, {"pr", "merge", "x", "--method", "ff"}, R"(invalid pull request number \"x\")"},
      {kRemote, {"pr", "close"}, "pr close requires exactly one pull request number"},
      {kRemote, {"pr", "close", "3", "4", "--dry-run"}, "pr close requires exactly one pull request number"},
      {kRemote, {"pr", "close", "--", "-3"}, R"(invalid pull request number \"-3\")"},
      {"owner/repo", {"pr", "merge", "--method", "ff"}, R"(unsupported git remote URL \"owner/repo\")"},
      {"owner/repo", {"pr", "close"}, R"(unsupported git remote URL \"owner/repo\")"},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    EXPECT_EQ(runVorn(f, c.args).output, failureDoc(c.error)) << c.error;
    EXPECT_EQ(f.noNetwork->calls, 0) << c.error;
  }
}

TEST(PullWrites, DryRunsPrintTheRequestWithoutReadingTheTokenStore) {
  struct Case {
    std::vector<std::string> args;
    std::string rest;
  };
  // `--dry-run` must stay the last argument of each row, because the second run below is made by
  // dropping the last one.
  const Case cases[] = {
      {{"pr", "merge", "9", "--method", "rebase-merge", "--dry-run"},
       R"(  "dry_run": true,
  "method": "POST",
  "url": "https://forge.example/api/v1/repos/owner/repo/pulls/9/merge",
  "payload": {
    "Do": "rebase-merge"
  }
}
)"},
      {{"pr", "close", "9", "--dry-run"},
       R"(  "dry_run": true,
  "method": "PATCH",
  "url": "https://forge.example/api/v1/repos/owner/repo/pulls/9",
  "payload": {
    "state": "closed"
  }
}
)"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    // A directory stands in for the token file: reading it fails.
    f.deps.authPath = "/";
    EXPECT_EQ(runVorn(f, c.args).output, successDoc(c.rest)) << c.args[1];
    EXPECT_EQ(f.noNetwork->calls, 0);
    // The same run without --dry-run stops at the token store.
    auto args = c.args;
    // Without this second run the first would prove little: it shows that the token path really
    // fails when it is read, so the dry run's success means that it was not.
    args.pop_back();
    EXPECT_EQ(runVorn(f, args).output, failureDoc("read auth config: read /: Is a directory")) << c.args[1];
  }
}

// Selection as `pr status`, `pr wait` and `pr logs` use it, called directly.
TEST(PullSelection, PicksTheNamedOrTheCurrentBranchsPullRequest) {
  // Number 5 as a direct lookup returns it. Its title differs from the "stale" one in the list
  // below, so the result shows which of the two replies was used.
  const std::string fresh = R"({"number":5,"title":"fresh","state":"open","html_url":"h","mergeable":false,
    "head":{"ref":"feature","sha":"s5"}})";
  // Number 4 differs from the branch "feature" only in case and must be passed over; 5 and 6 both
  // match, and the first one in list order wins.
  const std::string openList =
      R"([{"number":4,"head":{"ref":"Feature"}},{"number":5,"title":"stale","head":{"ref":"feature"}},
    {"number":6,"head":{"ref":"feature"}}])";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Result<std::string> branch;
    std::vector<ScriptedReply> replies;
    std::string result;  // "number title mergeable head sha" or the error
    std::string sent;
    int branchQueries;
  };
  const std::string noBranch = "current git branch is empty; use --head";
  // A named number is fetched directly: no branch query, no filter on open ones, so the closed
  // number 7 is accepted. Without a number the branch is asked for once, the open list is
  // searched, and the match is fetched again by number. If that second lookup fails, its error is
  // the result; the list entry is not used in its place.
  const Case cases[] = {
      {"two numbers",
       {"3", "4"},
       std::string("feature"),
       {},
       "pr status accepts at most one pull request number",
       "",
       0},
      {"bad number", {"3x"}, std::string("feature"), {}, R"(invalid pull request number "3x")", "", 0},
      {"named, closed",
       {"007"},
       std::string("feature"),
       {{200, R"({"number":7,"title":"old","state":"closed","head":{"ref":"x","sha":"s7"}})"}},
       "7 old closed absent x s7",
       getRequest("/pulls/7"),
       0},
      {"named, missing",
       {"8"},
       std::string("feature"),
       {{404, "{}"}},
       "ForgeJo API returned 404 Not Found: {}",
       getRequest("/pulls/8"),
       0},
      {"first match, fetched again",
       {},
       std::string("feature"),
       {{200, openList}, {200, fresh}},
       "5 fresh open false feature s5",
       getRequest("/pulls?state=open") + "\n" + getRequest("/pulls/5"),
       1},
      {"case-sensitive",
       {},
       std::string("FEATURE"),
       {{200, openList}},
       R"(no open pull request found for branch "FEATURE")",
       getRequest("/pulls?state=open"),
       1},
      {"no open pulls",
       {},
       std::string("feature"),
       {{200, "[]"}},
       R"(no open pull request found for branch "feature")",
       getRequest("/pulls?state=open"),
       1},
      {"detached head", {}, fail(noBranch), {}, noBranch, "", 1},
      {"list fails",
       {},
       std::string("feature"),
       {{500, "down"}},
       "ForgeJo API returned 500 Internal Server Error: down",
       getRequest("/pulls?state=open"),
       1},
      {"second lookup fails",
       {},
       std::string("feature"),
       {{200, openList}, {404, "gone"}},
       "ForgeJo API returned 404 Not Found: gone",
       getRequest("/pulls?state=open") + "\n" + getRequest("/pulls/5"),
       1},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& reply : c.replies) forge.replyWith(reply);
    int branchQueries = 0;
    // Counting the calls proves that naming a number leaves git alone, which the result by itself
    // would not show.
    f.deps.getCurrentBranch = [&](const Context&) {
      branchQueries++;
      return c.branch;
    };
    auto pull = selected("pr status", c.args, f.deps);
    // `Mergeable` has three states, and "absent" keeps an unknown value apart from a plain false.
    // For example, number 5 gives "5 fresh open false feature s5".
    std::string got = pull ? std::to_string(pull->Number) + " " + pull->Title + " " + pull->State + " " +
                                 (pull->Mergeable ? (*pull->Mergeable ? "true" : "false") : "absent") + " " +
                                 pull->Head.Ref + " " + pull->Head.SHA
                           : pull.error().message;
    EXPECT_EQ(got, c.result) << c.name;
    EXPECT_EQ(forge.transcript(), c.sent) << c.name;
    EXPECT_EQ(branchQueries, c.branchQueries) << c.name;
  }
}

// The branch's pull request past the forge's first page: the same query
// with "page" added, page after page while the forge links a next one.
TEST(PullSelection, LooksForTheBranchPastTheFirstPage) {
  const std::string fresh = R"({"number":76,"title":"fresh","state":"open","head":{"ref":"feat/1","sha":"s1"}})";
  // A page of open pull requests with heads feat/<number - 75>.
  auto pulls = [](std::int64_t first, std::int64_t count, std::vector<httpHeader> headers) {
    std::string body = "[";
    // Numbers run downwards, newest first. `pulls(115, 30)` holds 115 to 86 with heads feat/40 to
    // feat/11, and `pulls(85, 10)` holds 85 to 76 with feat/10 to feat/1. So feat/1 is the last
    // entry of the second page and feat/0 is on neither.
    for (std::int64_t n = first; n > first - count; --n) {
      body += (n == first ? "" : ",") + std::string(R"({"number":)") + std::to_string(n) + R"(,"head":{"ref":"feat/)" +
              std::to_string(n - 75) + "\"}}";
    }
    return ScriptedReply{.code = 200, .body = body + "]", .headers = std::move(headers)};
  };
  struct Case {
    std::string name;
    std::string branch;
    std::vector<ScriptedReply> replies;
    std::string result;
    std::vector<std::string> sent;
  };
  // The search stops at the first match: feat/40 is on the first page, so the linked second page
  // is not requested. Only the Link header leads onwards; a total of 40 with 30 records received
  // does not. An error on a later page is reported as such and not as "no open pull request
  // found", since the branch might be on the page that failed.
  const Case cases[] = {
      {"on the second page",
       "feat/1",
       {pulls(115, 30, {linkHeader({"next", "last"})}), pulls(85, 10, {linkHeader({"first", "prev"})}), {200, fresh}},
       "76 fresh",
       {"/pulls?state=open", "/pulls?page=2&state=open", "/pulls/76"}},
      {"on the first page, the one request of old",
       "feat/40",
       {pulls(115, 30, {linkHeader({"next", "last"})}), {200, R"({"number":115,"title":"top"})"}},
       "115 top",
       {"/pulls?state=open", "/pulls/115"}},
      {"on no page",
       "feat/0",
       {pulls(115, 30, {linkHeader({"next", "last"})}), pulls(85, 10, {linkHeader({"first", "prev"})})},
       R"(no open pull request found for branch "feat/0")",
       {"/pulls?state=open", "/pulls?page=2&state=open"}},
      {"a forge without links",
       "feat/1",
       {pulls(115, 30, {{"X-Total-Count", "40"}})},
       R"(no open pull request found for branch "feat/1")",
       {"/pulls?state=open"}},
      {"a later page fails",
       "feat/1",
       {pulls(115, 30, {linkHeader({"next"})}), {502, "bad gateway"}},
       "ForgeJo API returned 502 Bad Gateway: bad gateway",
       {"/pulls?state=open", "/pulls?page=2&state=open"}},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& reply : c.replies) forge.replyWith(reply);
    f.deps.getCurrentBranch = [&](const Context&) -> Result<std::string> { return c.branch; };
    auto pull = selected("pr status", {}, f.deps);
    EXPECT_EQ(pull ? std::to_string(pull->Number) + " " + pull->Title : pull.error().message, c.result) << c.name;
    std::string sent;
    for (const auto& path : c.sent) sent += (sent.empty() ? "" : "\n") + getRequest(path);
    EXPECT_EQ(forge.transcript(), sent) << c.name;
  }
}

// A forge that links a next page for ever is read for 50 pages, no more.
TEST(PullSelection, ReadsFiftyPagesAtMost) {
  FakeDeps f;
  auto& forge = f.network();
  // Sixty replies are queued, ten more than may be read, so the stop at 50 comes from the limit
  // and not from running out of replies. No head matches the branch, so the search cannot end
  // early.
  for (int page = 1; page <= 60; ++page) {
    forge.replyWith({.code = 200,
                     .body = R"([{"number":)" + std::to_string(page) + R"(,"head":{"ref":"other"}}])",
                     .headers = {linkHeader({"next"})}});
  }
  f.deps.getCurrentBranch = [](const Context&) -> Result<std::string> { return std::string("feature"); };
  auto pull = selected("pr status", {}, f.deps);
  ASSERT_FALSE(pull);
  // Reaching the limit gives the same message as a complete search without a match.
  EXPECT_EQ(pull.error().message, R"(no open pull request found for branch "feature")");
  // This must be an ASSERT, since the lines below index request 49. The first request carries no
  // `page`, so the fiftieth one is `page=50`.
  ASSERT_EQ(forge.requests.size(), 50u);
  EXPECT_EQ(forge.requests[0].url, kBase + "/pulls?state=open");
  EXPECT_EQ(forge.requests[49].url, kBase + "/pulls?page=50&state=open");
}

// A missing key and a null both leave the optional empty, not false. The third reply spells the
// key `Mergeable` and is still read, so the key matches regardless of case.
TEST(PullSelection, KeepsAMissingOrNullMergeableAbsent) {
  for (std::string reply :
       {R"({"number":2})", R"({"number":2,"mergeable":null})", R"({"number":2,"Mergeable":true})"}) {
    FakeDeps f;
    f.network().reply(200, reply);
    auto pull = forgeClient({"forge.example", "owner", "repo"}, f.deps).getPullRequest(Context::background(), 2);
    ASSERT_TRUE(pull) << reply;
    // Only the third reply contains the text "true", so searching for it tells which reply should
    // yield a value.
    EXPECT_EQ(pull->Mergeable.has_value(), reply.find("true") != std::string::npos) << reply;
  }
}

TEST(PullSelection, NamesTheCommandInTheArgumentCountMessage) {
  FakeDeps f;
  // One FakeDeps serves the three names, as the count check fails before it is used. The message
  // takes the command's own name, so these commands can share the selection code and still report
  // themselves correctly.
  for (std::string name : {"pr status", "pr wait", "pr logs"}) {
    auto pull = selected(name, {"1", "2"}, f.deps);
    EXPECT_EQ(pull.error().message, name + " accepts at most one pull request number");
  }
  // The write commands need exactly one number, so an empty list fails here, while the three
  // commands above accept it and fall back to the current branch.
  EXPECT_EQ(checked("pr merge", {}).error().message, "pr merge requires exactly one pull request number");
  EXPECT_EQ(checked("pr close", {"12"}).value().number, 12);
}

}  // namespace
}  // namespace vorn
