/*
 * Drives `issue ls`, `issue show` and `issue create` through runVorn with a FakeDeps for the
 * outside world, then compares the printed JSON document and the recorded requests with expected
 * text, in most places byte for byte. A test that expects traffic calls network() and queues
 * replies before the run, in the order the command will ask for them. A test of a local check
 * leaves network() uncalled and expects noNetwork->calls to stay 0. Where several checks could
 * fail at once, the expected error fixes which comes first, so reordering checks in a command
 * breaks these tables. One test calls parsePositiveNumber directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/number.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::indent;
using testkit::runVorn;
using testkit::ScopedChdir;
using testkit::ScriptedReply;
using testkit::successDoc;
using testkit::TempDir;

using testkit::getRequest;
using testkit::kBase;
using testkit::linkHeader;
using testkit::numberedPage;
using testkit::numberedRecords;

// A forge issue with keys that the printed record leaves out.
const std::string kIssueReply = R"({"id":41,"number":7,"title":"Broken <login>","body":"steps\n","state":"open",
  "url":"https://forge.example/api/v1/repos/owner/repo/issues/7","html_url":"https://forge.example/owner/repo/issues/7",
  "user":{"id":3,"login":"alice","email":"a@example.com"},"labels":[],"comments":1,"pull_request":null,
  "created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T11:00:00+02:00"})";

const std::string kIssuePrinted = R"(    "id": 41,
    "number": 7,
    "title": "Broken \u003clogin\u003e",
    "body": "steps\n",
    "state": "open",
    "url": "https://forge.example/api/v1/repos/owner/repo/issues/7",
    "html_url": "https://forge.example/owner/repo/issues/7",
    "user": {
      "login": "alice"
    },
    "created_at": "2024-05-01T10:00:00Z",
    "updated_at": "2024-05-02T11:00:00+02:00"
)";

// Pins the defaults as well as the order: for the second record a missing id prints as 0, missing
// strings as "", and a null user as an object with an empty login. The key "Title" still fills
// title, so case does not matter when reply keys are matched.
TEST(IssueList, PrintsTheForgesIssuesInItsOrder) {
  FakeDeps f;
  auto& forge = f.network();
  // The second issue has a null author and lacks most keys.
  forge.reply(200, "[" + kIssueReply + R"(,{"number":2,"user":null,"Title":"Case"}])");
  // Positional arguments change nothing.
  auto r = runVorn(f, {"issue", "ls", "extra", "args"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, successDoc("  \"issues\": [\n    {\n" + indent(kIssuePrinted, 2) + R"(    },
    {
      "id": 0,
      "number": 2,
      "title": "Case",
      "body": "",
      "state": "",
      "url": "",
      "html_url": "",
      "user": {
        "login": ""
      },
      "created_at": "",
      "updated_at": ""
    }
  ]
}
)"));
  // The transcript is compared whole, so the stray words "extra" and "args" must show up in
  // neither the path nor the query.
  EXPECT_EQ(forge.transcript(), getRequest("/issues?type=issues"));
}

TEST(IssueList, OmitsTheListWhenThereAreNoIssues) {
  FakeDeps f;
  f.network().reply(200, "[]");
  // successDoc() without an argument is the entire document: an empty list drops the "issues" key
  // instead of printing []. The comments of `issue show` behave differently and do print [].
  EXPECT_EQ(runVorn(f, {"issue", "ls"}).output, successDoc());
}

TEST(IssueList, ReportsFailuresWithTheEnvelopeOnly) {
  struct Case {
    std::string name;
    std::string remote;
    ScriptedReply reply;
    std::string expected;
    // How many requests must have left; 0 means the remote was refused first, even though a reply
    // was waiting.
    std::size_t requests;
  };
  // Three stages can fail: the forge refuses, a 200 reply holds an object where an array is
  // needed, or the remote yields no repository. The forge's body is quoted inside a JSON string,
  // hence the backslashes before its quotes.
  const Case cases[] = {
      {"refusal",
       "https://forge.example/owner/repo.git",
       {404, R"({"message":"not found"})"},
       failureDoc(R"(ForgeJo API returned 404 Not Found: {\"message\":\"not found\"})"),
       1},
      {"undecodable",
       "https://forge.example/owner/repo.git",
       {200, R"({"id":1})"},
       failureDoc("decode ForgeJo API response: cannot decode object into array"),
       1},
      {"no repository", "/srv/repo.git", {200, "[]"}, failureDoc(R"(unsupported git remote URL \"/srv/repo.git\")"), 0},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    auto& forge = f.network();
    forge.replyWith(c.reply);
    auto r = runVorn(f, {"issue", "ls"});
    // The status is 0 for failures too, so a caller has to read the document to learn the outcome.
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.output, c.expected) << c.name;
    EXPECT_EQ(forge.requests.size(), c.requests) << c.name;
  }
}

// The request goes to the server and path that the context names, as the
// dry run would print them: dot segments kept, an IPv6 zone still escaped.
TEST(IssueList, RequestsTheURLThatTheRemoteNames) {
  struct Case {
    std::string remote;
    std::string url;
  };
  // %2E%2E is decoded to ".." but not collapsed into the path, and a trailing ".git" is dropped.
  // The last expected URL is split before "cher" because a hex escape swallows all hex digits
  // after it: "\xbc" followed directly by "c" would be read as \xbcc, which does not fit a char.
  const Case cases[] = {
      {"https://host/%2E%2E/x", "https://host/api/v1/repos/../x/issues?type=issues"},
      {"https://host/./x.git", "https://host/api/v1/repos/./x/issues?type=issues"},
      {"https://[::1%25eth0]:3000/o/r", "https://[::1%25eth0]:3000/api/v1/repos/o/r/issues?type=issues"},
      {"https://b%C3%BC"
       "cher.example/o/r",
       "https://b\xc3\xbc"
       "cher.example/api/v1/repos/o/r/issues?type=issues"},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    auto& forge = f.network();
    forge.reply(200, "[]");
    auto out = runVorn(f, {"issue", "ls"}).output;
    EXPECT_TRUE(out.starts_with("{\n  \"ok\": true,")) << out;
    // An ASSERT, because requests[0] below would be out of range if nothing had been sent.
    ASSERT_EQ(forge.requests.size(), 1u) << c.remote;
    EXPECT_EQ(forge.requests[0].url, c.url);
  }
}

TEST(IssueList, SendsTheStoredToken) {
  TempDir dir;
  FakeDeps f;
  // Tokens are filed by host, so the key must equal the host of the default remote for the
  // Authorization line to appear.
  f.tokenFile(dir / "auth.json", R"({"tokens":{"forge.example":{"token":"s3cret"}}})");
  auto& forge = f.network();
  forge.reply(200, "[]");
  runVorn(f, {"issue", "ls"});
  EXPECT_EQ(forge.transcript(),
            "GET " + kBase + "/issues?type=issues\nAccept: application/json\nAuthorization: token s3cret\n");
}

// The document of a list of numbered issues (none when count is 0) and the
// paging keys that follow it, given as their printed lines.
std::string numberedListDoc(const std::string& key, std::int64_t first, std::int64_t count, const std::string& paging) {
  // Records count down from first: 75 with a count of 75 runs from 75 to 1, which is also what a
  // page (75, 50) followed by a page (25, 25) gives. With a count of 0 the key itself is left out.
  std::string rest = count > 0 ? "  \"" + key + "\": [\n" + numberedRecords(first, count) + "\n  ]" : "";
  // The comma joins the two parts, so it is added only when a list precedes the paging keys. For
  // an empty list "page" or "total_count" opens the section.
  if (!paging.empty()) rest += (rest.empty() ? "" : ",\n") + paging;
  return successDoc(rest + "\n}\n");
}

// The paging keys as printed: total_count only when given ("" leaves it out).
std::string pagingLines(const std::string& total, int page, bool more, std::optional<bool> truncated = {}) {
  std::string out;
  if (!total.empty()) out += "  \"total_count\": " + total + ",\n";
  out += "  \"page\": " + std::to_string(page) + ",\n  \"has_more\": " + (more ? "true" : "false");
  // Unset and false differ: unset leaves the key out, as for a single page, while --all prints
  // "truncated" even when it is false.
  if (truncated) out += std::string(",\n  \"truncated\": ") + (*truncated ? "true" : "false");
  return out;
}

// Without the paging and state flags the request and the document are what
// they always were, whatever the forge says of its pages.
TEST(IssueList, WithoutFlagsIgnoresThePagesTheForgeNames) {
  FakeDeps f;
  auto& forge = f.network();
  forge.replyWith(numberedPage(75, 30, {linkHeader({"next", "last"}), {"X-Total-Count", "75"}}));
  auto r = runVorn(f, {"issue", "ls"});
  EXPECT_EQ(r.output, numberedListDoc("issues", 75, 30, ""));
  // One request only: the "next" link in the reply is not followed without --all.
  EXPECT_EQ(forge.transcript(), getRequest("/issues?type=issues"));
}

TEST(IssueList, PagingFlagsSayWhatTheListHolds) {
  const httpHeader total75{"X-Total-Count", "75"};
  struct Case {
    std::vector<std::string> args;
    std::vector<ScriptedReply> replies;
    // The parameters are expected in alphabetical order (limit, page, state, type), whatever the
    // order of the flags.
    std::vector<std::string> queries;  // of each request, after /issues
    // With --all, "page" is the last page fetched, not the first: 50 and 25 records give 75
    // issues, page 2 and has_more false.
    std::string output;
  };
  // has_more follows the link header when there is one: a "next" link makes it true, and page 3
  // with only "first" and "prev" makes it false. Without links, a page as long as --limit counts
  // as possibly followed by another, so 2 records under --limit 2 give true, while 2 records with
  // no limit given give false. "003" is sent as 3 and " all " is trimmed. --all asks for 50 per
  // page unless --limit says otherwise, and names no page in its first request.
  const Case cases[] = {
      {{"--page", "2"},
       {numberedPage(45, 30, {linkHeader({"next", "last", "first", "prev"}), total75})},
       {"?page=2&type=issues"},
       numberedListDoc("issues", 45, 30, pagingLines("75", 2, true))},
      {{"--page", "003"},
       {numberedPage(15, 15, {linkHeader({"first", "prev"}), total75})},
       {"?page=3&type=issues"},
       numberedListDoc("issues", 15, 15, pagingLines("75", 3, false))},
      // A forge that says nothing of its pages: a full page may have more.
      {{"--limit", "2", "--state", "closed"},
       {numberedPage(9, 2)},
       {"?limit=2&state=closed&type=issues"},
       numberedListDoc("issues", 9, 2, pagingLines("", 1, true))},
      {{"--state", " all "},
       {{.code = 200, .body = "[]", .headers = {{"X-Total-Count", "0"}}}},
       {"?state=all&type=issues"},
       numberedListDoc("issues", 0, 0, pagingLines("0", 1, false))},
      // A blank state leaves the filter to the forge, and the document still says what it holds.
      {{"--state", " "},
       {numberedPage(2, 2)},
       {"?type=issues"},
       numberedListDoc("issues", 2, 2, pagingLines("", 1, false))},
      {{"--all"},
       {numberedPage(75, 50, {linkHeader({"next", "last"}), total75}),
        numberedPage(25, 25, {linkHeader({"first", "prev"}), total75})},
       {"?limit=50&type=issues", "?limit=50&page=2&type=issues"},
       numberedListDoc("issues", 75, 75, pagingLines("75", 2, false, false))},
      {{"--all", "--limit", "40", "--state", "open"},
       {numberedPage(75, 40, {linkHeader({"next", "last"}), total75}),
        numberedPage(35, 35, {linkHeader({"first", "prev"}), total75})},
       {"?limit=40&state=open&type=issues", "?limit=40&page=2&state=open&type=issues"},
       numberedListDoc("issues", 75, 75, pagingLines("75", 2, false, false))},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    // One reply per expected request, queued in the order of c.queries.
    for (const auto& reply : c.replies) forge.replyWith(reply);
    std::vector<std::string> args = {"issue", "ls"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runVorn(f, args);
    EXPECT_EQ(r.output, c.output) << c.args[0];
    std::string sent;
    for (const auto& q : c.queries) sent += (sent.empty() ? "" : "\n") + getRequest("/issues" + q);
    EXPECT_EQ(forge.transcript(), sent) << c.args[0];
  }
}

TEST(IssueList, AllStopsAtAThousandIssues) {
  FakeDeps f;
  auto& forge = f.network();
  // Offers 24 pages of 50, more than the command may take. Page index 0 starts at issue 1200 and
  // index 19 at 1200 - 950 = 250, so twenty pages end at issue 201 and four replies stay unused.
  for (std::int64_t page = 0; page < 24; ++page) {
    forge.replyWith(numberedPage(1200 - page * 50, 50, {linkHeader({"next", "last"}), {"X-Total-Count", "1200"}}));
  }
  auto r = runVorn(f, {"issue", "ls", "--all"});
  // 20 pages of 50 reach the cap of 1000. The last page still had a "next" link, so has_more and
  // truncated are both true, and total_count keeps the forge's 1200.
  EXPECT_EQ(r.output, numberedListDoc("issues", 1200, 1000, pagingLines("1200", 20, true, true)));
  ASSERT_EQ(forge.requests.size(), 20u);
  EXPECT_EQ(forge.requests[19].url, kBase + "/issues?limit=50&page=20&type=issues");
}

TEST(IssueList, RefusesBadPagingFlagsBeforeAnyRequest) {
  struct Case {
    std::string remote;
    std::vector<std::string> args;
    std::string error;
  };
  const std::string remote = "https://forge.example/owner/repo.git";
  // Two kinds of refusal: a well-formed number that is not positive, and text that is no number.
  // "-0" and a negative far below the int64 range belong to the first kind; 9223372036854775808,
  // one above the int64 maximum, belongs to the second. Numbers are not trimmed, unlike a state,
  // and states are case-sensitive. The last row has a bad remote and a bad page, and the remote is
  // reported.
  const Case cases[] = {
      {remote, {"--page", "0"}, "--page must be greater than zero"},
      {remote, {"--page", "-0"}, "--page must be greater than zero"},
      {remote, {"--limit", "-1"}, "--limit must be greater than zero"},
      {remote, {"--limit=-99999999999999999999"}, "--limit must be greater than zero"},
      {remote, {"--page", "x"}, R"(invalid --page number \"x\")"},
      {remote, {"--page", " 2"}, R"(invalid --page number \" 2\")"},
      {remote, {"--page", ""}, R"(invalid --page number \"\")"},
      {remote, {"--limit", "1.5"}, R"(invalid --limit number \"1.5\")"},
      {remote, {"--limit", "9223372036854775808"}, R"(invalid --limit number \"9223372036854775808\")"},
      {remote, {"--page", "2", "--all"}, "use only one of --page or --all"},
      {remote, {"--state", "Open"}, R"(unsupported issue state \"Open\")"},
      {"owner/repo", {"--page", "0"}, R"(unsupported git remote URL \"owner/repo\")"},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    std::vector<std::string> args = {"issue", "ls"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(runVorn(f, args).output, failureDoc(c.error)) << c.error;
    EXPECT_EQ(f.noNetwork->calls, 0) << c.error;
  }
}

TEST(IssueNumber, AcceptsOnlyPositiveDecimalInt64) {
  for (const auto& c : testkit::kNumberCases) {
    // The quotes around the text make blanks and an empty case visible when a row fails.
    EXPECT_EQ(parsePositiveNumber(c.text), c.value) << "\"" << c.text << "\"";
  }
}

TEST(IssueShow, ChecksTheRepositoryThenTheArgumentBeforeAnyRequest) {
  struct Case {
    std::string remote;
    std::vector<std::string> args;
    std::string error;
  };
  const std::string remote = "https://forge.example/owner/repo.git";
  // The order is repository, argument count, then number: the last row breaks all three and only
  // the remote is reported. "-3" is taken as an argument and not as an unknown flag, so it gets
  // the number error.
  const Case cases[] = {
      {remote, {}, "issue show requires exactly one issue number"},
      {remote, {"1", "2"}, "issue show requires exactly one issue number"},
      {remote, {"0"}, R"(invalid issue number \"0\")"},
      {remote, {"-3"}, R"(invalid issue number \"-3\")"},
      {remote, {"7.0"}, R"(invalid issue number \"7.0\")"},
      {remote, {"0x7"}, R"(invalid issue number \"0x7\")"},
      {remote, {"9223372036854775808"}, R"(invalid issue number \"9223372036854775808\")"},
      // After "--" the argument reaches the command untrimmed.
      {remote, {"--", " 7"}, R"(invalid issue number \" 7\")"},
      {"owner/repo", {"x", "y"}, R"(unsupported git remote URL \"owner/repo\")"},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    std::vector<std::string> args = {"issue", "show"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runVorn(f, args);
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.error;
    EXPECT_EQ(f.noNetwork->calls, 0) << c.error;
  }
}

TEST(IssueShow, RequestsTheIssueThenItsComments) {
  // Three spellings of one number; the path must carry the parsed value, /issues/7, and not the
  // text as typed.
  for (std::string arg : {"7", "+7", "007"}) {
    FakeDeps f;
    auto& forge = f.network();
    // Replies are used in order, so the issue must be requested before its comments. The times
    // "t1" and "t2" are not dates yet print unchanged, which shows they are passed on as text. The
    // comment's issue_url is dropped.
    forge.reply(200, kIssueReply)
        .reply(200, R"([{"id":9,"body":"me too","html_url":"https://forge.example/owner/repo/issues/7#c9",
      "user":{"login":"bob"},"issue_url":"x","created_at":"t1","updated_at":"t2"}])");
    auto r = runVorn(f, {"issue", "show", arg});
    EXPECT_EQ(r.output, successDoc("  \"issue\": {\n" + kIssuePrinted + R"(  },
  "comments": [
    {
      "id": 9,
      "body": "me too",
      "html_url": "https://forge.example/owner/repo/issues/7#c9",
      "user": {
        "login": "bob"
      },
      "created_at": "t1",
      "updated_at": "t2"
    }
  ]
}
)")) << arg;
    EXPECT_EQ(forge.transcript(), getRequest("/issues/7") + "\n" + getRequest("/issues/7/comments")) << arg;
  }
}

TEST(IssueShow, SendsTheLargestNumber) {
  FakeDeps f;
  auto& forge = f.network();
  // Bare replies are enough here, since only the URL matters: an empty object decodes with
  // defaults, as the list test shows.
  forge.reply(200, "{}").reply(200, "[]");
  runVorn(f, {"issue", "show", "9223372036854775807"});
  ASSERT_EQ(forge.requests.size(), 2u);
  // The int64 maximum must reach the path digit for digit; one more is refused as an invalid
  // number.
  EXPECT_EQ(forge.requests[0].url, kBase + "/issues/9223372036854775807");
}

TEST(IssueShow, PrintsEmptyAndNullCommentsAsTheForgeGaveThem) {
  struct Case {
    std::string reply;
    std::string printed;
  };
  // An empty array and a null stay distinct in the output, so the command must not turn one into
  // the other.
  const Case cases[] = {{"[]", "[]"}, {"null", "null"}};
  for (const auto& c : cases) {
    FakeDeps f;
    f.network().reply(200, R"({"number":5})").reply(200, c.reply);
    auto r = runVorn(f, {"issue", "show", "5"});
    // The searched text starts at the brace that closes "issue" and runs to the end of the
    // document, so "comments" has to be the last key.
    EXPECT_NE(r.output.find("\n  },\n  \"comments\": " + c.printed + "\n}\n"), std::string::npos) << r.output;
  }
}

TEST(IssueShow, StopsAtTheFirstFailedRequest) {
  {
    FakeDeps f;
    auto& forge = f.network();
    forge.reply(404, R"({"message":"The target couldn't be found."})");
    auto r = runVorn(f, {"issue", "show", "7"});
    EXPECT_EQ(r.output,
              failureDoc(R"(ForgeJo API returned 404 Not Found: {\"message\":\"The target couldn't be found.\"})"));
    // A failed issue request ends the command, so the comments are not asked for.
    EXPECT_EQ(forge.requests.size(), 1u);
  }
  {
    FakeDeps f;
    f.network().reply(200, kIssueReply).replyWith({.code = 500, .body = "boom\n"});
    auto r = runVorn(f, {"issue", "show", "7"});
    // The issue had already arrived, but a failure on the comments discards it: the document holds
    // the error alone. The newline of the body is kept, escaped.
    EXPECT_EQ(r.output, failureDoc(R"(ForgeJo API returned 500 Internal Server Error: boom\n)"));
  }
}

// The body sent by `issue create` for a set of flags, and what the body
// sources consumed.
TEST(IssueCreate, SendsTheTrimmedTitleAndTheVerbatimBody) {
  TempDir dir;
  const std::string withNewline = dir.write("body.md", "line one\nline two\n");
  const std::string empty = dir.write("empty.md", "");
  struct Case {
    std::vector<std::string> flags;
    std::string stdin;
    std::string sent;
    // Input given but not asked for must stay unread (0), while --body-stdin reads once even when
    // the input is empty.
    int stdinReads;
  };
  const Case cases[] = {
      {{"--title", "  T  "}, "", R"({"title":"T","body":""})", 0},
      {{"--title", "T", "--body", ""}, "", R"({"title":"T","body":""})", 0},
      {{"--title", "T", "--body", "x", "--body-stdin=false"}, "unused", R"({"title":"T","body":"x"})", 0},
      {{"--title", "T", "--body", " <a & b>\n"}, "", R"({"title":"T","body":" \u003ca \u0026 b\u003e\n"})", 0},
      {{"--title", "T", "--body-file", withNewline}, "", R"({"title":"T","body":"line one\nline two\n"})", 0},
      {{"--title", "T", "--body-file", empty}, "", R"({"title":"T","body":""})", 0},
      {{"--title", "T", "--body-stdin"},
       "caf\xc3\xa9 \xff\n\n",
       "{\"title\":\"T\",\"body\":\"caf\xc3\xa9 \\ufffd\\n\\n\"}",
       1},
      {{"--title", "T", "--body-stdin"}, "", R"({"title":"T","body":""})", 1},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.setStdin(c.stdin);
    auto& forge = f.network();
    forge.reply(201, kIssueReply);
    std::vector<std::string> args = {"issue", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runVorn(f, args);
    EXPECT_EQ(
        forge.transcript(),
        "POST " + kBase + "/issues\nAccept: application/json\nContent-Type: application/json\nbody: " + c.sent + "\n")
        << c.sent;
    EXPECT_EQ(f.in->reads, c.stdinReads) << c.sent;
    // The printed issue comes from the forge's reply and not from what was sent, so it is the same
    // for each row.
    EXPECT_EQ(r.output, successDoc("  \"issue\": {\n" + kIssuePrinted + "  }\n}\n")) << c.sent;
  }
}

TEST(IssueCreate, ChecksLocallyInOrderBeforeAnyRequest) {
  TempDir dir;
  // Makes the relative "missing.md" absent and "." a known directory wherever the tests are
  // started. Declared after dir, it is destroyed before dir is.
  ScopedChdir in(dir.path());
  const std::string remote = "https://forge.example/owner/repo.git";
  struct Case {
    std::string remote;
    std::vector<std::string> flags;
    std::string error;
  };
  // "missing.md" does not exist: an error about anything else shows it was not read.
  const Case cases[] = {
      {"owner/repo", {"extra", "--body-file", "missing.md"}, R"(unsupported git remote URL \"owner/repo\")"},
      {remote, {"--body-file", "missing.md", "extra"}, "issue create does not accept positional arguments"},
      {remote, {"--body-file", "missing.md"}, "--title is required"},
      {remote, {"--title", " \t ", "--body-stdin"}, "--title is required"},
      {remote, {"--dry-run"}, "--title is required"},
      {remote,
       {"--title", "T", "--body", "x", "--body-file", "missing.md"},
       "use only one of --body, --body-file, or --body-stdin"},
      {remote, {"--title", "T", "--body", "", "--body-stdin"}, "use only one of --body, --body-file, or --body-stdin"},
      {remote,
       {"--title", "T", "--body-file", "missing.md", "--body-stdin", "--body", "x", "--dry-run"},
       "use only one of --body, --body-file, or --body-stdin"},
      {remote,
       {"--title", "T", "--body-file", "missing.md"},
       "read body file: open missing.md: No such file or directory"},
      {remote, {"--title", "T", "--body-file", ""}, "read body file: open : No such file or directory"},
      {remote, {"--title", "T", "--body-file", "."}, "read body file: read .: Is a directory"},
  };
  // The rows fix the order: repository, positional arguments, title, number of body sources, then
  // reading the file. --dry-run skips none of them. A --body "" counts as a source although it is
  // empty, so it conflicts with --body-stdin.
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    f.setStdin("unused");
    std::vector<std::string> args = {"issue", "create"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = runVorn(f, args);
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.error;
    EXPECT_EQ(f.noNetwork->calls, 0) << c.error;
    // Holds for rows that pass --body-stdin too: input must not be consumed by a command that is
    // going to be refused.
    EXPECT_EQ(f.in->reads, 0) << c.error;
  }
}

// A body file is a regular file of a bounded size, read without blocking,
// and never the token store, whatever name or link leads to it.
TEST(IssueCreate, ReadsOnlyABodyFileThatIsADescription) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cfg");
  const std::string store = dir.write("cfg/auth.json", R"({"tokens":{"forge.example":{"token":"s3cret"}}})");
  std::filesystem::create_symlink(store, dir / "store-link");
  // A hard link is an equal name for the same file and resolves to no other path, so comparing
  // paths, even resolved ones, would miss it; the check has to compare file identity.
  std::filesystem::create_hard_link(store, dir / "store-hard");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // One byte over the limit: 16 * 1048576 + 1 = 16777217.
  std::ofstream(dir / "huge", std::ios::binary) << std::string((16u << 20) + 1, 'x');
  dir.write("body.md", "a body\n");
  // A relative target is resolved from the directory of the link, so this works from any working
  // directory. It shows that links as such are accepted.
  std::filesystem::create_symlink("body.md", dir / "body-link");
  struct Case {
    std::string file;
    std::string error;  // empty: the body is sent
  };
  const Case cases[] = {
      {store, "read body file: refusing to read the token store"},
      {dir / "store-link", "read body file: refusing to read the token store"},
      {dir / "store-hard", "read body file: refusing to read the token store"},
      {dir / "cfg/../cfg/auth.json", "read body file: refusing to read the token store"},
      {dir / "fifo", "read body file: " + (dir / "fifo") + " is not a regular file (a FIFO)"},
      {"/dev/zero", "read body file: /dev/zero is not a regular file (a character device)"},
      {dir / "huge", "read body file: " + (dir / "huge") + " is larger than 16 MiB"},
      {dir / "body-link", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FakeDeps f;
    // The refusal depends on this path: the file counts as the token store because authPath names
    // it, not because of its contents.
    f.deps.authPath = store;
    // The dry run prints the payload, so an accepted body can be seen without a forge.
    auto r = runVorn(f, {"issue", "create", "--title", "T", "--body-file", c.file, "--dry-run"});
    if (c.error.empty()) {
      EXPECT_NE(r.output.find(R"("body": "a body\n")"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.output, failureDoc(c.error));
    }
    EXPECT_EQ(f.noNetwork->calls, 0);
  }

  FakeDeps f;
  // Standard input has the same limit as a file, but its own wording, as there is no path to name.
  f.setStdin(std::string((16u << 20) + 1, 'x'));
  EXPECT_EQ(runVorn(f, {"issue", "create", "--title", "T", "--body-stdin", "--dry-run"}).output,
            failureDoc("read body from stdin: body is larger than 16 MiB"));
}

TEST(IssueCreate, ReportsAStdinThatCannotBeRead) {
  FakeDeps f;
  f.in->failure = "input/output error";
  auto r = runVorn(f, {"issue", "create", "--title", "T", "--body-stdin"});
  EXPECT_EQ(r.output, failureDoc("read body from stdin: input/output error"));
  // A failed read must end the command; going on would create an issue with an empty or partial
  // body.
  EXPECT_EQ(f.noNetwork->calls, 0);
}

TEST(IssueCreate, DryRunPrintsTheRequestWithoutReadingTheTokenStore) {
  TempDir dir;
  FakeDeps f;
  // A directory in place of the token file: any attempt to read it fails.
  f.deps.authPath = dir.path();
  f.setStdin("from stdin\n");
  auto r = runVorn(f, {"issue", "create", "--title", "T", "--body-stdin", "--dry-run"});
  EXPECT_EQ(r.output, successDoc(R"(  "dry_run": true,
  "method": "POST",
  "url": "https://forge.example/api/v1/repos/owner/repo/issues",
  "payload": {
    "title": "T",
    "body": "from stdin\n"
  }
}
)"));
  EXPECT_EQ(f.noNetwork->calls, 0);

  // Without --dry-run the same store stops the request.
  f.setStdin("from stdin\n");
  // The input is set again because the dry run has already read it. This time the token is needed,
  // and the unreadable store stops the command before any request, as the call count confirms.
  r = runVorn(f, {"issue", "create", "--title", "T", "--body-stdin"});
  EXPECT_EQ(r.output, failureDoc("read auth config: read " + dir.path() + ": Is a directory"));
  EXPECT_EQ(f.noNetwork->calls, 0);
}

TEST(IssueCreate, ReportsTheForgesRefusal) {
  FakeDeps f;
  auto& forge = f.network();
  forge.reply(401, R"({"message":"token is required"})");
  auto r = runVorn(f, {"issue", "create", "--title", "T"});
  EXPECT_EQ(r.output, failureDoc(R"(ForgeJo API returned 401 Unauthorized: {\"message\":\"token is required\"})"));
  // Exactly one request: a refusal is not retried. The ASSERT also guards the index below.
  ASSERT_EQ(forge.requests.size(), 1u);
  // Even without a body flag a JSON payload is sent, with "body" as an empty string.
  EXPECT_FALSE(forge.requests[0].body->empty());
}

}  // namespace
}  // namespace vorn
