/*
 * Runs the comment and review commands against a scripted forge and compares the printed document
 * and the requests sent with literal text. A test builds a FakeDeps, queues replies on f.network()
 * in the order the command will ask for them, calls runVorn, then checks r.output and, where
 * requests matter, forge.transcript() or forge.requests. Tests of local checks leave network()
 * uncalled and expect zero calls on f.noNetwork. The string constants mostly pair a reply as the
 * forge sends it with the same record as printed, so a change to one usually needs its partner
 * changed too. Expected failure texts are written already JSON-escaped, because they are compared
 * with raw output.
 */
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "json/write.hpp"
#include "pulls/pull_review.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::getRequest;
using testkit::kBase;
using testkit::runVorn;
using testkit::ScopedChdir;
using testkit::ScriptedReply;
using testkit::sendRequest;
using testkit::successDoc;
using testkit::TempDir;

// The forge's answer to a new comment, with keys the printed record leaves out.
const std::string kCommentReply =
    R"({"id":12,"body":"On it <now>.\n","html_url":"https://forge.example/owner/repo/issues/7#issuecomment-12",
  "pull_request_url":"","issue_url":"https://forge.example/owner/repo/issues/7","user":{"id":1,"login":"alice"},
  "assets":[],"created_at":"2024-05-03T09:00:00Z","updated_at":"2024-05-03T09:00:00Z"})";

const std::string kCommentPrinted = R"(  "comment": {
    "id": 12,
    "body": "On it \u003cnow\u003e.\n",
    "html_url": "https://forge.example/owner/repo/issues/7#issuecomment-12",
    "user": {
      "login": "alice"
    },
    "created_at": "2024-05-03T09:00:00Z",
    "updated_at": "2024-05-03T09:00:00Z"
  }
}
)";

// Takes a by value so that a braced list can be passed and extended in place. The words of b
// follow those of a, which keeps the command words ahead of the flags of a case.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Both comment commands post to the issue's comments (a pull request's
// number is its issue's) and print the comment the forge made.
TEST(Comment, PostsTheBodyFromItsSourceAndPrintsTheCreatedComment) {
  TempDir dir;
  // The file holds the same bytes as the other sources, so one request text fits all four cases.
  const std::string file = dir.write("comment.md", "On it <now>.\n");
  struct Case {
    std::vector<std::string> args;
    std::string stdin;
  };
  // The number is sent in its plain decimal form: 007 and +7 both end up as /issues/7/comments.
  // Flags may stand before or after it. In the last case --body-stdin=false counts as not given,
  // so --body has no rival and the stdin text must not show up in the request.
  const Case cases[] = {
      {{"issue", "comment", "7", "--body", "On it <now>.\n"}, ""},
      {{"issue", "comment", "--body-file", file, "007"}, ""},
      {{"pr", "comment", "7", "--body-stdin"}, "On it <now>.\n"},
      {{"pr", "comment", "+7", "--body", "On it <now>.\n", "--body-stdin=false"}, "unused"},
  };
  for (const auto& c : cases) {
    // The cases share the same EXPECT lines, so the trace is what tells which arguments failed.
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeDeps f;
    f.setStdin(c.stdin);
    auto& forge = f.network();
    forge.reply(201, kCommentReply);
    auto r = runVorn(f, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, successDoc(kCommentPrinted));
    // The transcript is the whole exchange, so a second request, or a lookup before the POST,
    // would fail here too.
    EXPECT_EQ(forge.transcript(), sendRequest("POST", "/issues/7/comments", R"({"body":"On it \u003cnow\u003e.\n"})"));
  }
}

TEST(Comment, DryRunPrintsTheRequestWithoutReadingTheTokenStore) {
  TempDir dir;
  for (const std::string group : {"issue", "pr"}) {
    FakeDeps f;
    f.deps.authPath = dir.path();  // a directory: reading it would fail
    auto r = runVorn(f, {group, "comment", "3", "--body", "Looks right.", "--dry-run"});
    // The URL is printed in full, with its /api/v1/repos/owner/repo prefix. The pr group must show
    // the issues path as well, since the two groups share this one expected document.
    EXPECT_EQ(r.output, successDoc(R"(  "dry_run": true,
  "method": "POST",
  "url": "https://forge.example/api/v1/repos/owner/repo/issues/3/comments",
  "payload": {
    "body": "Looks right."
  }
}
)")) << group;
    // network() was not called, so a request would go to noNetwork and be counted there.
    EXPECT_EQ(f.noNetwork->calls, 0);
  }
}

TEST(Comment, ChecksLocallyBeforeAnyRequest) {
  TempDir dir;
  // missing.md is given as a bare name, so the working directory must be one that lacks it. The
  // error then repeats the name just as it was typed.
  ScopedChdir in(dir.path());
  // Holds a space, a tab and newlines, enough to show that a body of nothing but whitespace counts
  // as empty.
  const std::string blank = dir.write("blank.md", " \n\t\n");
  struct Case {
    std::vector<std::string> args;  // after "comment"
    std::string error;
  };
  // A source that is missing and a source that is empty are told apart: without --body a source is
  // required, with --body "" the body is empty. Two sources are refused before either is read, as
  // missing.md gives no open error in that case. %s and %n stand for the group and its noun and
  // are filled in by the loop below.
  const Case cases[] = {
      {{"7"}, "one of --body, --body-file, or --body-stdin is required"},
      {{"7", "--dry-run"}, "one of --body, --body-file, or --body-stdin is required"},
      {{"7", "--body-stdin=false"}, "one of --body, --body-file, or --body-stdin is required"},
      {{"7", "--body", "x", "--body-file", "missing.md"}, "use only one of --body, --body-file, or --body-stdin"},
      {{"7", "--body", ""}, "comment body is empty"},
      {{"7", "--body-file", blank}, "comment body is empty"},
      {{"7", "--body-file", "missing.md"}, "read body file: open missing.md: No such file or directory"},
      {{"--body", "x"}, "%s comment requires exactly one %n"},
      {{"7", "8", "--body", "x"}, "%s comment requires exactly one %n"},
      {{"0", "--body", "x"}, R"(invalid %n \"0\")"},
  };
  // The type is spelled out because auto would make group a const char*, and the comparison with
  // "issue" below would then compare addresses instead of text.
  for (const std::string group : {"issue", "pr"}) {
    const std::string noun = group == "issue" ? "issue number" : "pull request number";
    for (const auto& c : cases) {
      std::string error = c.error;
      // Replaces the first match alone, which is enough as no text in the table uses a placeholder
      // twice. For pr, "%s comment requires exactly one %n" becomes "pr comment requires exactly
      // one pull request number".
      if (auto at = error.find("%s"); at != std::string::npos) error.replace(at, 2, group);
      if (auto at = error.find("%n"); at != std::string::npos) error.replace(at, 2, noun);
      FakeDeps f;
      f.setStdin("unused");
      auto r = runVorn(f, concat({group, "comment"}, c.args));
      EXPECT_EQ(r.output, failureDoc(error)) << group << " " << c.error;
      EXPECT_EQ(f.noNetwork->calls, 0);
      // Stdin holds text here, yet a refused command must leave it unread; no case in the table
      // switches --body-stdin on.
      EXPECT_EQ(f.in->reads, 0);
    }
  }
}

TEST(Comment, ReportsTheForgesRefusal) {
  FakeDeps f;
  // The refusal's body goes into the error text whole, after the status code and its name; the
  // message is not picked out of it.
  f.network().reply(404, R"({"message":"The target couldn't be found."})");
  EXPECT_EQ(runVorn(f, {"pr", "comment", "99", "--body", "x"}).output,
            failureDoc(R"(ForgeJo API returned 404 Not Found: {\"message\":\"The target couldn't be found.\"})"));
}

// Must stay above the two replies that splice it in, because constants in one file are initialised
// in the order they are defined. kReviewPrinted and the dry run test spell the hash out again, so
// a new value has to be entered there as well.
const std::string kHead = "5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e";
const std::string kPullReply = R"({"number":9,"state":"open","head":{"ref":"feature/login","sha":")" + kHead + R"("}})";

// Carries team, comments_count, updated_at and pull_request_url, which the printed review leaves
// out, so comparing with kReviewPrinted also checks which keys are selected.
const std::string kReviewReply = R"({"id":31,"user":{"id":2,"login":"bob"},"team":null,"state":"REQUEST_CHANGES",
  "body":"Two things.","commit_id":")" +
                                 kHead +
                                 R"(","stale":false,"official":true,"dismissed":false,"comments_count":2,
  "submitted_at":"2024-05-04T12:00:00Z","updated_at":"2024-05-04T12:00:00Z",
  "html_url":"https://forge.example/owner/repo/pulls/9#issuecomment-40","pull_request_url":"x"})";

// The state is the word from the forge's reply, not the event asked for: the three cases of
// LooksUpTheHeadThenPostsTheReviewAboutIt print this same record whatever --event they pass.
const std::string kReviewPrinted = R"(  "review": {
    "id": 31,
    "user": {
      "login": "bob"
    },
    "state": "REQUEST_CHANGES",
    "body": "Two things.",
    "commit_id": "5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e",
    "stale": false,
    "official": true,
    "dismissed": false,
    "submitted_at": "2024-05-04T12:00:00Z",
    "html_url": "https://forge.example/owner/repo/pulls/9#issuecomment-40"
  }
}
)";

// The review goes out about the head that one lookup found, with the
// event in the forge's words and the line comments on their sides.
TEST(Review, LooksUpTheHeadThenPostsTheReviewAboutIt) {
  TempDir dir;
  // The entries differ in key order and in side. The first names no side and becomes new_position
  // 19; the second is on the old side and becomes old_position 4. The request puts path, position
  // and body in a fixed order whatever the order of the input.
  const std::string comments = dir.write("comments.json", R"([
    {"path": "internal/login/handler.go", "line": 19, "body": "Why the sleep?"},
    {"side": "old", "line": 4, "path": "docs/a b.md", "body": "<kept>"}
  ])");
  const std::string sentComments = R"([{"path":"internal/login/handler.go","new_position":19,"body":"Why the sleep?"},)"
                                   R"({"path":"docs/a b.md","old_position":4,"body":"\u003ckept\u003e"}])";
  struct Case {
    std::vector<std::string> flags;
    std::string stdin;
    std::string sent;
  };
  // Blanks around the event are dropped, as " request-changes " still maps to REQUEST_CHANGES. An
  // approval needs neither body nor comments, yet both keys are sent, as an empty string and an
  // empty list. Stdin feeds the body in the second case and the comments in the third; it can
  // serve just one of them in a run.
  const Case cases[] = {
      {{"--event", "approve"}, "", R"({"event":"APPROVED","body":"","commit_id":")" + kHead + R"(","comments":[]})"},
      {{"--event", " request-changes ", "--body-stdin", "--comments-file", comments},
       "Two things.\n",
       R"({"event":"REQUEST_CHANGES","body":"Two things.\n","commit_id":")" + kHead + R"(","comments":)" +
           sentComments + "}"},
      {{"--event", "comment", "--comments-stdin"},
       R"([{"path":"internal/login/handler.go","line":19,"body":"Why the sleep?"},)"
       R"({"path":"docs/a b.md","line":4,"side":"old","body":"<kept>"}])",
       R"({"event":"COMMENT","body":"","commit_id":")" + kHead + R"(","comments":)" + sentComments + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    FakeDeps f;
    f.setStdin(c.stdin);
    auto& forge = f.network();
    // Replies are used up in order: the head lookup gets kPullReply and the POST gets
    // kReviewReply. Swapped, the lookup would be handed a record without a head.
    forge.reply(200, kPullReply).reply(200, kReviewReply);
    auto r = runVorn(f, concat({"pr", "review", "9"}, c.flags));
    EXPECT_EQ(r.output, successDoc(kReviewPrinted));
    // The GET has to come first, because commit_id in the posted body is the sha from its reply.
    EXPECT_EQ(forge.transcript(), getRequest("/pulls/9") + "\n" + sendRequest("POST", "/pulls/9/reviews", c.sent));
  }
}

// A dry run shows the exact request, so it makes the one lookup that
// names the head, and nothing else.
TEST(Review, DryRunLooksUpTheHeadAndSendsNothingElse) {
  FakeDeps f;
  auto& forge = f.network();
  // One reply is enough, as nothing is posted; the commit_id in the payload below is taken from
  // it.
  forge.reply(200, kPullReply);
  auto r = runVorn(f, {"pr", "review", "9", "--event", "comment", "--body", "Nit: a typo.", "--dry-run"});
  EXPECT_EQ(r.output, successDoc(R"(  "dry_run": true,
  "method": "POST",
  "url": "https://forge.example/api/v1/repos/owner/repo/pulls/9/reviews",
  "payload": {
    "event": "COMMENT",
    "body": "Nit: a typo.",
    "commit_id": "5f0c3e1d9a7b4c2e8f6a1b3d5c7e9f0a2b4c6d8e",
    "comments": []
  }
}
)"));
  EXPECT_EQ(forge.transcript(), getRequest("/pulls/9"));
}

// Every mistake of the command line or of the comments array is refused
// before any request, the bad entry named by its position.
TEST(Review, RefusesBadInputBeforeAnyRequest) {
  TempDir dir;
  // Nothing is written to this directory, so missing.json cannot be opened. c.json does not exist
  // either, but that case is refused for the clash of flags before the file is looked for.
  ScopedChdir in(dir.path());
  // A valid entry of 35 bytes. It puts a bad entry at position 1 and builds the syntax error
  // below, whose offset depends on this length.
  const std::string good = R"({"path":"a.go","line":3,"body":"x"})";
  // The events ask for different things: request-changes needs a body that is not blank, even with
  // a valid line comment at hand, while comment is content with either a body or a line comment.
  // An empty array does not count as a line comment.
  struct Case {
    std::vector<std::string> flags;
    std::string stdin;
    std::string error;
  };
  // Positions count from 0, so comments[1] is the second entry. With the trailing [], the array
  // takes 1 + 35 + 1 bytes and the space one more, which puts the stray bracket at offset 38. A
  // line must be an integer that fits: 0, -2, 3.0, "3" and 9223372036854775808, one more than a
  // signed 64-bit integer holds, get the same message. The forge's own words are not accepted as
  // input: "approved" and new_position are refused.
  const Case cases[] = {
      {{}, "", "--event is required"},
      {{"--event", "approved"}, "", R"(unsupported review event \"approved\")"},
      {{"--event", "approve", "--body", "a", "--body-stdin"},
       "",
       "use only one of --body, --body-file, or --body-stdin"},
      {{"--event", "approve", "--comments-file", "c.json", "--comments-stdin"},
       "",
       "use only one of --comments-file or --comments-stdin"},
      {{"--event", "approve", "--body-stdin", "--comments-stdin"},
       "",
       "use only one of --body-stdin or --comments-stdin"},
      {{"--event", "request-changes"}, "", "--event request-changes needs a body"},
      {{"--event", "request-changes", "--body", " \n", "--comments-stdin"},
       "[" + good + "]",
       "--event request-changes needs a body"},
      {{"--event", "comment", "--body", ""}, "", "--event comment needs a body or a line comment"},
      {{"--event", "comment", "--comments-stdin"}, "[]", "--event comment needs a body or a line comment"},
      {{"--event", "approve", "--comments-file", "missing.json"},
       "",
       "read comments file: open missing.json: No such file or directory"},
      {{"--event", "approve", "--comments-stdin"}, "", "parse comments: unexpected end of JSON input"},
      {{"--event", "approve", "--comments-stdin"},
       "[" + good + "] []",
       "parse comments: invalid JSON syntax at byte 38"},
      {{"--event", "approve", "--comments-stdin"}, good, "comments must be an array, not an object"},
      {{"--event", "approve", "--comments-stdin"},
       "[" + good + R"(,"a.go:3"])",
       "comments[1] must be an object, not a string"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"line":3,"body":"x"}])",
       R"(comments[0]: \"path\" is required)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"","line":3,"body":"x"}])",
       R"(comments[0]: \"path\" must be a non-empty string)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","body":"x"}])",
       R"(comments[0]: \"line\" is required)"},
      {{"--event", "approve", "--comments-stdin"},
       "[" + good + R"(,{"path":"a.go","line":0,"body":"x"}])",
       R"(comments[1]: \"line\" must be a whole number of at least 1)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":-2,"body":"x"}])",
       R"(comments[0]: \"line\" must be a whole number of at least 1)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":3.0,"body":"x"}])",
       R"(comments[0]: \"line\" must be a whole number of at least 1)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":"3","body":"x"}])",
       R"(comments[0]: \"line\" must be a whole number of at least 1)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":9223372036854775808,"body":"x"}])",
       R"(comments[0]: \"line\" must be a whole number of at least 1)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":3,"side":"left","body":"x"}])",
       R"(comments[0]: \"side\" must be \"new\" or \"old\")"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":3}])",
       R"(comments[0]: \"body\" is required)"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":3,"body":"x","new_position":3}])",
       R"(comments[0]: unknown key \"new_position\")"},
      {{"--event", "approve", "--comments-stdin"},
       R"([{"path":"a.go","line":3,"line":4,"body":"x"}])",
       R"(comments[0]: \"line\" given twice)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " " + c.stdin);
    FakeDeps f;
    f.setStdin(c.stdin);
    auto r = runVorn(f, concat({"pr", "review", "9"}, c.flags));
    // A refusal still exits with status 0, so a caller learns of the failure from the document.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, failureDoc(c.error));
    // Zero calls rules out the head lookup too: the comments must be parsed and checked before the
    // pull request is asked for.
    EXPECT_EQ(f.noNetwork->calls, 0);
  }
}

// The check of a comments array works on the parsed value, whoever parsed
// it: the line comments come out in order, each on its side.
TEST(Review, ReadsACommentsArrayFromAParsedValue) {
  // No command runs here; the parsed array goes straight to reviewCommentsFromJSON. The ASSERT
  // lines end the test before a failed result would be dereferenced.
  auto value = json::parse(R"([{"path":"a.go","line":3,"body":"x"},{"path":"b.go","line":1,"side":"old","body":"y"}])",
                           json::ParseMode::WholeInput);
  ASSERT_TRUE(value);
  auto comments = reviewCommentsFromJSON(*value);
  ASSERT_TRUE(comments) << comments.error().message;
  EXPECT_EQ(json::encodeCompact(*comments),
            R"([{"path":"a.go","new_position":3,"body":"x"},{"path":"b.go","old_position":1,"body":"y"}])");
}

TEST(Review, StopsWhenTheHeadCannotBeKnown) {
  struct Case {
    ScriptedReply pull;
    std::string error;
  };
  // A 200 with an empty sha is as much a dead end as a 404, because the review would have no
  // commit to name.
  const Case cases[] = {
      {{404, R"({"message":"not found"})"}, R"(ForgeJo API returned 404 Not Found: {\"message\":\"not found\"})"},
      {{200, R"({"number":9,"head":{"sha":""}})"}, "pull request 9 has no head commit"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    forge.replyWith(c.pull);
    EXPECT_EQ(runVorn(f, {"pr", "review", "9", "--event", "approve"}).output, failureDoc(c.error));
    // One request means that the review was not posted. The event is an approval, which needs no
    // body, so the head is the sole reason to fail.
    EXPECT_EQ(forge.requests.size(), 1u);
  }
}

// A review as the forge lists it, with `count` line comments.
std::string listedReview(std::int64_t id, const std::string& state, std::int64_t count) {
  return R"({"id":)" + std::to_string(id) + R"(,"user":{"id":2,"login":"bob"},"team":null,"state":")" + state +
         R"(","body":"Review )" + std::to_string(id) + R"(.","commit_id":"5f0c3e1","stale":)" +
         (id == 31 ? "true" : "false") + R"(,"official":true,"dismissed":false,"comments_count":)" +
         std::to_string(count) +
         R"(,"submitted_at":"2024-05-04T12:00:00Z","updated_at":"2024-05-04T12:00:00Z","html_url":"https://forge.example/owner/repo/pulls/9#issuecomment-)" +
         std::to_string(id + 100) + R"(","pull_request_url":"x"})";
}

// The same review printed inside the document's list, its comments after it.
std::string printedReview(std::int64_t id, const std::string& state, const std::string& comments) {
  return R"(    {
      "id": )" +
         std::to_string(id) + R"(,
      "user": {
        "login": "bob"
      },
      "state": ")" +
         state + R"(",
      "body": "Review )" +
         std::to_string(id) + R"(.",
      "commit_id": "5f0c3e1",
      "stale": )" +
         (id == 31 ? "true" : "false") + R"(,
      "official": true,
      "dismissed": false,
      "submitted_at": "2024-05-04T12:00:00Z",
      "html_url": "https://forge.example/owner/repo/pulls/9#issuecomment-)" +
         std::to_string(id + 100) + R"(",
      "comments": )" +
         comments + "\n    }";
}

// The json delimiter is needed because the diff hunk has a closing parenthesis followed by a
// quote, where a plain raw string would end. One comment is unresolved and the other resolved, and
// each has a zero in a different position field, so both forms are covered.
const std::string kLineComments =
    R"json([{"id":41,"body":"Why the sleep?","user":{"id":2,"login":"bob"},"resolver":null,"pull_request_review_id":31,
  "created_at":"2024-05-04T12:00:00Z","updated_at":"2024-05-04T12:00:00Z","path":"internal/login/handler.go",
  "commit_id":"5f0c3e1","original_commit_id":"5f0c3e1","diff_hunk":"@@ -1,2 +1,3 @@\n a\n+\tsleep()",
  "position":19,"original_position":0,"html_url":"https://forge.example/owner/repo/pulls/9/files#issuecomment-41",
  "pull_request_url":"x"},
 {"id":42,"body":"Was <fine>.","user":{"login":"bob"},"resolver":{"id":1,"login":"alice"},
  "path":"docs/a b.md","commit_id":"5f0c3e1","original_commit_id":"0a1b2c3","diff_hunk":"@@ -4 +4 @@\n-old",
  "position":0,"original_position":4,"html_url":"h42","created_at":"c42","updated_at":"u42"}])json";

// Null and zero are printed rather than dropped: the first resolver stays null and the second
// position stays 0. A resolver that is set shrinks to its login, like user. The keys follow the
// printer's order, with path ahead of body, not the forge's.
const std::string kLineCommentsPrinted = R"json([
        {
          "id": 41,
          "path": "internal/login/handler.go",
          "position": 19,
          "original_position": 0,
          "commit_id": "5f0c3e1",
          "original_commit_id": "5f0c3e1",
          "diff_hunk": "@@ -1,2 +1,3 @@\n a\n+\tsleep()",
          "body": "Why the sleep?",
          "user": {
            "login": "bob"
          },
          "resolver": null,
          "html_url": "https://forge.example/owner/repo/pulls/9/files#issuecomment-41",
          "created_at": "2024-05-04T12:00:00Z",
          "updated_at": "2024-05-04T12:00:00Z"
        },
        {
          "id": 42,
          "path": "docs/a b.md",
          "position": 0,
          "original_position": 4,
          "commit_id": "5f0c3e1",
          "original_commit_id": "0a1b2c3",
          "diff_hunk": "@@ -4 +4 @@\n-old",
          "body": "Was \u003cfine\u003e.",
          "user": {
            "login": "bob"
          },
          "resolver": {
            "login": "alice"
          },
          "html_url": "h42",
          "created_at": "c42",
          "updated_at": "u42"
        }
      ])json";

// The reviews in the forge's order, each with its line comments: only the
// reviews that have comments cost a lookup, and a forge that answers a
// comment list with null or [] leaves that review's comments empty.
TEST(Reviews, ListsEachReviewWithItsLineComments) {
  FakeDeps f;
  auto& forge = f.network();
  // X-Total-Count equals the four reviews listed, so truncated comes out false.
  forge.replyWith({.code = 200,
                   .body = "[" + listedReview(31, "REQUEST_CHANGES", 2) + "," + listedReview(32, "APPROVED", 0) + "," +
                           listedReview(33, "COMMENT", 1) + "," + listedReview(34, "COMMENT", 1) + "]",
                   .headers = {{"X-Total-Count", "4"}}});
  // Three replies serve four reviews: 31 gets the two comments, 32 has a comments_count of 0 and
  // is skipped, 33 gets null and 34 gets []. A lookup for 32 would shift the replies and break the
  // transcript.
  forge.reply(200, kLineComments).reply(200, "null").reply(200, "[]");
  auto r = runVorn(f, {"pr", "reviews", "9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            successDoc("  \"reviews\": [\n" + printedReview(31, "REQUEST_CHANGES", kLineCommentsPrinted) + ",\n" +
                       printedReview(32, "APPROVED", "[]") + ",\n" + printedReview(33, "COMMENT", "[]") + ",\n" +
                       printedReview(34, "COMMENT", "[]") + "\n  ],\n  \"truncated\": false\n}\n"));
  EXPECT_EQ(forge.transcript(),
            getRequest("/pulls/9/reviews?limit=50") + "\n" + getRequest("/pulls/9/reviews/31/comments") + "\n" +
                getRequest("/pulls/9/reviews/33/comments") + "\n" + getRequest("/pulls/9/reviews/34/comments"));
}

// A page of `count` reviews without line comments, numbered from `first`,
// that links a next page when `next` is set.
ScriptedReply reviewPage(std::int64_t first, std::int64_t count, bool next, std::int64_t total) {
  std::string body = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    // The std::string(...) is needed because the conditional gives a const char*, and two
    // character pointers cannot be added.
    body += (i > 0 ? "," : "") + std::string(R"({"id":)") + std::to_string(first + i) + R"(,"comments_count":0})";
  }
  std::vector<httpHeader> headers = {{"X-Total-Count", std::to_string(total)}};
  // The link names page 99 on whichever page it stands, while the test expects page=2, page=3 and
  // so on. The link tells the command that there is a next page; the number it must count itself.
  if (next) headers.push_back({"Link", "<" + kBase + "/pulls/9/reviews?limit=50&page=99>; rel=\"next\""});
  return {.code = 200, .body = body + "]", .headers = headers};
}

// The printed reviews of reviewPage's items, as members of the list.
std::string printedPageReviews(std::int64_t first, std::int64_t count) {
  std::string out;
  for (std::int64_t i = 0; i < count; ++i) {
    // Fields absent from the reply are printed as empty strings, false or an empty list, with none
    // of these keys left out.
    out += (i > 0 ? ",\n" : "") + std::string("    {\n      \"id\": ") + std::to_string(first + i) +
           ",\n      \"user\": {\n        \"login\": \"\"\n      },\n      \"state\": \"\",\n      \"body\": \"\",\n"
           "      \"commit_id\": \"\",\n      \"stale\": false,\n      \"official\": false,\n"
           "      \"dismissed\": false,\n      \"submitted_at\": \"\",\n      \"html_url\": \"\",\n"
           "      \"comments\": []\n    }";
  }
  return out;
}

// Every page is read, at 50 reviews a page, up to 20 pages; a longer list
// ends there with "truncated": true, and one the forge counts past its last
// linked page is not whole either.
TEST(Reviews, ReadsEveryPageUpToTwenty) {
  struct Case {
    const char* name;
    std::int64_t pages;     // pages the forge serves, each but the last linking the next
    std::int64_t lastSize;  // reviews on the forge's last page
    std::int64_t total;     // its X-Total-Count
    std::int64_t read;      // pages read
    bool truncated;
  };
  // The last two cases are cut short for different reasons: 25 pages stop at page 20 with 1000 of
  // 1250 reviews, while 2 pages end without a further link at 100 of a counted 130. Exactly 20
  // pages are whole, since the twentieth links no next page and the count of 1000 matches.
  const Case cases[] = {
      {"one page", 1, 7, 7, 1, false},
      {"three pages", 3, 20, 120, 3, false},
      {"twenty pages", 20, 50, 1000, 20, false},
      {"twenty-five pages", 25, 50, 1250, 20, true},
      {"counted past the last link", 2, 50, 130, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps f;
    auto& forge = f.network();
    // Pages beyond the limit are scripted too, so a twenty-first request would find a reply and
    // then be caught by the request count.
    for (std::int64_t page = 1; page <= c.pages; ++page) {
      // For the third of three pages the first id is (3 - 1) * 50 + 1 = 101, and the page holds 20
      // reviews.
      forge.replyWith(reviewPage((page - 1) * 50 + 1, page == c.pages ? c.lastSize : 50, page < c.pages, c.total));
    }
    // The number of reviews that must be printed. When the last page is read, three pages give 2 *
    // 50 + 20 = 120; when reading stops early, 20 full pages give 20 * 50 = 1000.
    const std::int64_t held = c.read == c.pages ? (c.pages - 1) * 50 + c.lastSize : c.read * 50;
    auto r = runVorn(f, {"pr", "reviews", "9"});
    EXPECT_EQ(r.output, successDoc("  \"reviews\": [\n" + printedPageReviews(1, held) +
                                   "\n  ],\n  \"truncated\": " + (c.truncated ? "true" : "false") + "\n}\n"));
    // This must be an ASSERT: the loop below indexes requests up to c.read and would run past the
    // end of a shorter list.
    ASSERT_EQ(forge.requests.size(), static_cast<std::size_t>(c.read));
    for (std::int64_t page = 1; page <= c.read; ++page) {
      // The first request has no page parameter; the second is the first to carry one, page=2.
      EXPECT_EQ(forge.requests[page - 1].url,
                kBase + "/pulls/9/reviews?limit=50" + (page > 1 ? "&page=" + std::to_string(page) : ""));
    }
  }
}

TEST(Reviews, NoReviewsIsAnEmptyList) {
  for (const std::string body : {"[]", "null"}) {
    FakeDeps f;
    // A null list is read as an empty one, not as a decoding error. The reply is given no count
    // header, and the list still counts as whole.
    f.network().reply(200, body);
    EXPECT_EQ(runVorn(f, {"pr", "reviews", "3"}).output, successDoc("  \"reviews\": [],\n  \"truncated\": false\n}\n"))
        << body;
  }
}

// Any failure, of the list or of one comments lookup, is the one failure
// document; a lookup after a failed one is never read.
TEST(Reviews, AFailedRequestEndsInTheFailureDocument) {
  // Both reviews have comments, so a full run would make three requests: the list and two lookups.
  const std::string twoCommented =
      "[" + listedReview(31, "REQUEST_CHANGES", 2) + "," + listedReview(33, "COMMENT", 1) + "]";
  const std::string notFound = R"({"message":"The target couldn't be found."})";
  const std::string notFoundError =
      R"(ForgeJo API returned 404 Not Found: {\"message\":\"The target couldn't be found.\"})";
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;
    std::size_t requests;
    std::string error;
  };
  // What was gathered before the failure is dropped: a failing second page discards the 50 reviews
  // of the first, and a failing second lookup discards the comments of review 31. When a lookup
  // breaks off, the read error is reported, not the unfinished JSON. Ids and positions must be
  // JSON integers, so "31" and "19" in quotes are decoding errors that name the field.
  const Case cases[] = {
      {"the list", {{.code = 404, .body = notFound}}, 1, notFoundError},
      {"the list's second page",
       {reviewPage(1, 50, true, 60), {.code = 500, .body = "boom"}},
       2,
       "ForgeJo API returned 500 Internal Server Error: boom"},
      {"a list that does not decode",
       {{.code = 200, .body = R"([{"id":"31"}])"}},
       1,
       R"(decode ForgeJo API response: cannot decode string into integer field \"id\")"},
      {"the first lookup", {{.code = 200, .body = twoCommented}, {.code = 404, .body = notFound}}, 2, notFoundError},
      {"the second lookup",
       {{.code = 200, .body = twoCommented}, {.code = 200, .body = kLineComments}, {.code = 404, .body = notFound}},
       3,
       notFoundError},
      {"a lookup that breaks off",
       {{.code = 200, .body = twoCommented}, {.code = 200, .body = "[", .readError = "connection reset"}},
       2,
       "decode ForgeJo API response: connection reset"},
      {"a comment that does not decode",
       {{.code = 200, .body = twoCommented}, {.code = 200, .body = R"([{"position":"19"}])"}},
       2,
       R"(decode ForgeJo API response: cannot decode string into integer field \"position\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeps f;
    auto& forge = f.network();
    // replyWith takes a whole ScriptedReply, which the headers of a page and the read error need.
    for (const auto& reply : c.replies) forge.replyWith(reply);
    auto r = runVorn(f, {"pr", "reviews", "9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, failureDoc(c.error));
    // The count includes the failing request, so 2 for the first lookup means that review 33 was
    // not asked about.
    EXPECT_EQ(forge.requests.size(), c.requests);
  }
}

}  // namespace
}  // namespace vorn
