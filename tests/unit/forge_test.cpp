#include <gtest/gtest.h>

#include <deque>
#include <span>

#include "forge/client.hpp"
#include "forge/endpoints.hpp"
#include "forge/pages.hpp"
#include "forge/request.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::FakeDeps;
using testkit::linkHeader;
using testkit::numberedPage;
using testkit::ScriptedReply;
using testkit::TempDir;

TEST(Endpoints, RenderPathsAndQueries) {
  endpointURL runs = forgejoAPIURL({"host:3000", "owner", "repo"}, "actions/runs");
  runs.setQuery("limit", "1");
  runs.setQuery("ref", "refs/heads/a b&c");
  runs.setQuery("head_sha", "abc");
  struct Case {
    endpointURL url;
    std::string text;
  };
  const Case cases[] = {
      {issueCommentsURL({"host:3000", "owner", "repo"}, 7),
       "https://host:3000/api/v1/repos/owner/repo/issues/7/comments"},
      {issueURL({"host", "a b", "x;y"}, 1), "https://host/api/v1/repos/a%20b/x%3By/issues/1"},
      {pullRequestURL({"host", "o/x", "r?%"}, 12), "https://host/api/v1/repos/o%2Fx/r%3F%25/pulls/12"},
      {pullRequestMergeURL({"host:3000", "owner", "repo"}, 12),
       "https://host:3000/api/v1/repos/owner/repo/pulls/12/merge"},
      {forgejoAPIURL({"host", "$&+=:@-._~", "\xc3\xbc,"}, "issues"),
       "https://host/api/v1/repos/$&+=:@-._~/%C3%BC%2C/issues"},
      {commitStatusURL({"host", "o", "r"}, "feat/x;y,z"), "https://host/api/v1/repos/o/r/commits/feat/x;y,z/status"},
      {commitStatusURL({"host", "o", "r"}, "a b#"), "https://host/api/v1/repos/o/r/commits/a%20b%23/status"},
      {actionRunURL({"host", "o", "r"}, 42), "https://host/api/v1/repos/o/r/actions/runs/42"},
      {actionRunLogsURL({"host", "o", "r"}, 42), "https://host/api/v1/repos/o/r/actions/runs/42/logs"},
      {runs, "https://host:3000/api/v1/repos/owner/repo/actions/runs?head_sha=abc&limit=1&ref=refs%2Fheads%2Fa+b%26c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url.text(), c.text);
}

struct issueRec {
  std::int64_t Number = 0;
  std::string Title;
  template <class F>
  void fields(F& f) {
    f("number", Number);
    f("title", Title);
  }
};

struct payloadRec {
  std::string Title;
  std::string Body;
  template <class F>
  void fields(F& f) {
    f("title", Title);
    f("body", Body);
  }
};

class RequestLayer : public ::testing::Test {
 protected:
  FakeDeps f_;
  TempDir dir_;
  Context ctx_ = Context::background();
  endpointURL url_ = issueURL({"host:3000", "o", "r"}, 7);
};

TEST_F(RequestLayer, SendsHeadersAndTheStoredTokenOnlyToItsServer) {
  f_.tokenFile(
      dir_ / "auth.json",
      R"({"tokens": {"host:3000": {"token": "s3cret"}, "host": {"token": "other"}, "HOST:3000": {"token": "x"}}})");
  auto& net = f_.network();
  net.reply(200, R"({"number": 7, "title": "T", "extra": true})").reply(201, R"({"number": 8})");

  issueRec got;
  ASSERT_TRUE(doJSON(ctx_, "GET", url_, f_.deps, &got));
  EXPECT_EQ(got.Number, 7);
  EXPECT_EQ(got.Title, "T");

  issueRec created;
  ASSERT_TRUE(sendJSON(ctx_, "POST", url_, f_.deps, payloadRec{"<T&>", "line\n\xff"}, &created));
  EXPECT_EQ(created.Number, 8);
  EXPECT_EQ(net.transcript(),
            "GET https://host:3000/api/v1/repos/o/r/issues/7\n"
            "Accept: application/json\n"
            "Authorization: token s3cret\n"
            "\n"
            "POST https://host:3000/api/v1/repos/o/r/issues/7\n"
            "Accept: application/json\n"
            "Content-Type: application/json\n"
            "Authorization: token s3cret\n"
            "body: {\"title\":\"\\u003cT\\u0026\\u003e\",\"body\":\"line\\n\\ufffd\"}\n");
}

TEST_F(RequestLayer, SendsNoAuthorizationWithoutAToken) {
  auto& net = f_.network();
  net.reply(200, "{}");
  f_.tokenFile(dir_ / "auth.json", R"({"tokens": {"other": {"token": "s3cret"}}})");
  ASSERT_TRUE(doJSON(ctx_, "GET", url_, f_.deps, kNoReply));
  EXPECT_EQ(net.transcript(), "GET https://host:3000/api/v1/repos/o/r/issues/7\nAccept: application/json\n");
}

TEST_F(RequestLayer, TurnsEveryFailureIntoItsMessage) {
  struct Case {
    testkit::ScriptedReply reply;
    bool withDestination;
    std::string error;  // "" for success
  };
  const Case cases[] = {
      {{201, R"({"number": 1})"}, true, ""},
      {{204, ""}, false, ""},
      {{200, ""}, true, "decode ForgeJo API response: EOF"},
      {{200, "  "}, true, "decode ForgeJo API response: EOF"},
      {{200, R"({"number": "x"})"},
       true,
       "decode ForgeJo API response: cannot decode string into integer field \"number\""},
      {{200, R"({"number": 1} {"x": )"}, true, ""},
      {{200, R"({"numb)"}, true, "decode ForgeJo API response: unexpected EOF"},
      {{200, "", "stream error: connection reset"},
       true,
       "decode ForgeJo API response: stream error: connection reset"},
      {{200, R"({"number": 1)", "connection reset"}, true, "decode ForgeJo API response: connection reset"},
      {{200, R"({"number": 1} )", "connection reset"}, true, ""},
      {{304, ""}, true, "ForgeJo API returned 304 Not Modified: "},
      {{404, "{\"message\":\"not found\"}\n"},
       true,
       "ForgeJo API returned 404 Not Found: {\"message\":\"not found\"}\n"},
      {{500, " oops \n\n"}, false, "ForgeJo API returned 500 Internal Server Error:  oops \n\n"},
      {{302, "moved"}, true, "ForgeJo API returned 302 Found: moved"},
      {{418, "", "", "", "418 Custom Phrase"}, true, "ForgeJo API returned 418 Custom Phrase: "},
      {{503, "", "connection reset by peer"}, true, "read ForgeJo API error response: connection reset by peer"},
      {{0, "", "", "dial tcp 127.0.0.1:1: connection refused"},
       true,
       "call ForgeJo API: dial tcp 127.0.0.1:1: connection refused"},
  };
  for (const auto& c : cases) {
    f_.network().replyWith(c.reply);
    issueRec got;
    auto s = doJSON(ctx_, "GET", url_, f_.deps, c.withDestination ? &got : nullptr);
    EXPECT_EQ(s ? "" : s.error().message, c.error) << c.reply.code << " " << c.reply.body;
    // A refusal by the forge carries its status code for callers that branch on it.
    if (!s && c.error.starts_with("ForgeJo API returned")) {
      EXPECT_EQ(s.error().kind, ErrorKind::HTTPStatus);
      EXPECT_EQ(s.error().httpStatus, c.reply.code);
    }
  }
}

// A forge that echoes the request's headers in its error page never gets
// the token printed; nor does a transport error that quotes it.
TEST_F(RequestLayer, NoErrorTextCarriesTheToken) {
  f_.tokenFile(dir_ / "auth.json", R"({"tokens": {"host:3000": {"token": "s3cret"}}})");
  struct Case {
    testkit::ScriptedReply reply;
    std::string error;
  };
  const Case cases[] = {
      {{401, "bad credentials: Authorization: token s3cret; again s3cret"},
       "ForgeJo API returned 401 Unauthorized: bad credentials: Authorization: token ***; again ***"},
      {{503, "", "reset after s3cret"}, "read ForgeJo API error response: reset after ***"},
      {{0, "", "", "proxy said s3cret"}, "call ForgeJo API: proxy said ***"},
  };
  for (const auto& c : cases) {
    f_.network().replyWith(c.reply);
    auto s = doJSON(ctx_, "GET", url_, f_.deps, kNoReply);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.error);
  }
}

// A reply whose parse would take too much memory fails before it does.
TEST(JsonParse, RefusesAValueTooLargeToHold) {
  std::string zeros = "[";
  for (int i = 0; i < 3'000'000; ++i) zeros += "0,";
  zeros += "0]";
  auto v = json::parse(zeros, json::ParseMode::FirstValue);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "JSON of 6000003 bytes would take more than 512 MiB parsed");
}

TEST_F(RequestLayer, GetBytesReturnsTheWholeBody) {
  std::string zip("PK\x03\x04\x00\xff", 6);
  f_.network().reply(200, zip).replyWith({200, "", "unexpected EOF"});
  EXPECT_EQ(getBytes(ctx_, url_, f_.deps).value(), zip);
  auto broken = getBytes(ctx_, url_, f_.deps);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "read ForgeJo API response: unexpected EOF");
}

TEST_F(RequestLayer, RefusesBeforeSending) {
  auto& net = f_.network();
  f_.tokenFile(dir_ / "auth.json", R"({"tokens": {"h": {"token": "SECRET-123")");
  auto corrupt = doJSON(ctx_, "GET", url_, f_.deps, kNoReply);
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().message, "parse auth config: unexpected end of JSON input");

  f_.deps.authPath = dir_ / "missing.json";
  auto badMethod = doJSON(ctx_, "GET / HTTP", url_, f_.deps, kNoReply);
  ASSERT_FALSE(badMethod);
  EXPECT_EQ(badMethod.error().message, "create ForgeJo API request: invalid method \"GET / HTTP\"");
  EXPECT_TRUE(net.requests.empty());
}

TEST(HttpStatusText, FallsBackToTheStandardPhrase) {
  EXPECT_EQ(httpStatusText("HTTP/1.1 404 Not Found", 404), "404 Not Found");
  EXPECT_EQ(httpStatusText("HTTP/1.1 404 Nope Nope", 404), "404 Nope Nope");
  EXPECT_EQ(httpStatusText("HTTP/2 404", 404), "404 Not Found");
  EXPECT_EQ(httpStatusText("HTTP/2 404 ", 404), "404 Not Found");
  EXPECT_EQ(httpStatusText("HTTP/1.1 599", 599), "599");
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// A body that notes whether anything read it.
class WatchedBody final : public Reader {
 public:
  WatchedBody(std::string text, bool* read) : text_(std::move(text)), read_(read) {}
  Result<std::string> readAll() override {
    *read_ = true;
    return text_;
  }

 private:
  std::string text_;
  bool* read_;
};

// A doer whose requests of one batch complete in a scripted order (the
// server answering the later request first), each reply handed on through
// inOrderDelivery as a client with several requests in flight does.
class OutOfOrderDoer final : public httpDoer {
 public:
  struct Answer {
    int code = 200;
    std::string body;
    std::string transportError;
  };

  Result<httpResponse> Do(const httpRequest& r) override { return fail("unexpected single request " + r.url); }

  void doTogether(std::span<const httpRequest> requests, const httpDeliver& deliver) override {
    batches.push_back(requests.size());
    for (const auto& r : requests) urls.push_back(r.url);
    read.assign(requests.size(), false);
    inOrderDelivery delivery(requests.size(), deliver);
    for (std::size_t index : completionOrder) {
      const Answer& a = answers.at(index);
      if (!a.transportError.empty()) {
        if (!delivery.complete(index, fail(a.transportError))) break;
        continue;
      }
      httpResponse reply;
      reply.statusCode = a.code;
      reply.status = std::to_string(a.code) + " " + std::string(statusReason(a.code));
      // std::vector<bool> hands out no pointers: the flags live in a deque.
      reply.body = std::make_unique<WatchedBody>(a.body, &readFlags_.emplace_back(false));
      bodyIndex_.push_back(index);
      if (!delivery.complete(index, std::move(reply))) break;
    }
    for (std::size_t i = 0; i < bodyIndex_.size(); ++i) read[bodyIndex_[i]] = readFlags_[i];
  }

  std::vector<Answer> answers;
  std::vector<std::size_t> completionOrder;
  std::vector<std::size_t> batches;  // the size of each batch
  std::vector<std::string> urls;
  std::vector<bool> read;  // per request: whether its reply body was read

 private:
  std::deque<bool> readFlags_;
  std::vector<std::size_t> bodyIndex_;
};

using testkit::kBase;

// The issue and its comments go out as one batch; whichever completes
// first, the result and the error are those of the serial order (issue,
// then comments), and a reply after a failure is never read.
TEST(StageRunner, KeepsTheSerialOrderWhateverOrderRepliesComeIn) {
  using Answer = OutOfOrderDoer::Answer;
  struct Case {
    std::string name;
    Answer issue, comments;
    std::vector<std::size_t> order;
    std::string error;  // empty: both decoded
    std::vector<bool> read;
  };
  const Case cases[] = {
      {"both succeed, comments first",
       {200, R"({"number":7,"title":"T"})"},
       {200, R"([{"id":3,"body":"c"}])"},
       {1, 0},
       "",
       {true, true}},
      {"both succeed in order", {200, R"({"number":7,"title":"T"})"}, {200, "null"}, {0, 1}, "", {true, true}},
      {"both fail, comments first",
       {404, "no issue"},
       {500, "boom"},
       {1, 0},
       "ForgeJo API returned 404 Not Found: no issue",
       {true, false}},
      {"issue's transport fails after the comments arrived",
       {0, "", "connection reset"},
       {200, "[]"},
       {1, 0},
       "call ForgeJo API: connection reset",
       {false, false}},
      {"issue does not decode, comments fail",
       {200, "[1]"},
       {500, "boom"},
       {1, 0},
       "decode ForgeJo API response: cannot decode array into object",
       {true, false}},
      {"only the comments fail, first",
       {200, R"({"number":7})"},
       {403, "denied"},
       {1, 0},
       "ForgeJo API returned 403 Forbidden: denied",
       {true, true}},
      {"only the comments fail, last",
       {200, R"({"number":7})"},
       {0, "", "timed out"},
       {0, 1},
       "call ForgeJo API: timed out",
       {true, false}},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto doer = std::make_shared<OutOfOrderDoer>();
    doer->answers = {c.issue, c.comments};
    doer->completionOrder = c.order;
    f.deps.httpClient = doer;
    const forgeClient forge({"forge.example", "owner", "repo"}, f.deps);
    auto got = forge.getIssueWithComments(Context::background(), 7);
    EXPECT_EQ(doer->batches, std::vector<std::size_t>{2}) << c.name;
    EXPECT_EQ(doer->urls, (std::vector<std::string>{kBase + "/issues/7", kBase + "/issues/7/comments"})) << c.name;
    EXPECT_EQ(doer->read, c.read) << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->first.Number, 7) << c.name;
    if (c.comments.body == "null") {
      EXPECT_FALSE(got->second.has_value()) << c.name;
    } else {
      ASSERT_TRUE(got->second.has_value()) << c.name;
      ASSERT_EQ(got->second->size(), 1u) << c.name;
      EXPECT_EQ(got->second->front().Body, "c") << c.name;
    }
  }
}

// The CI lookup of a head: the combined status and the run list in one
// batch, then the run by its id once the list named it.
TEST(StageRunner, AsksForTheStatusAndTheRunListTogether) {
  struct Case {
    std::string name;
    std::string status, runs;
    int statusCode, runsCode;
    std::string error;
  };
  const Case cases[] = {
      {"both fail", "gone", "denied", 404, 403, "ForgeJo API returned 404 Not Found: gone"},
      {"run list fails", R"({"state":"success","statuses":null})", "denied", 200, 403,
       "ForgeJo API returned 403 Forbidden: denied"},
      {"no run", R"({"state":"success","statuses":null})", R"({"workflow_runs":[],"total_count":0})", 200, 200, ""},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto doer = std::make_shared<OutOfOrderDoer>();
    doer->answers = {{c.statusCode, c.status}, {c.runsCode, c.runs}};
    doer->completionOrder = {1, 0};
    f.deps.httpClient = doer;
    const forgeClient forge({"forge.example", "owner", "repo"}, f.deps);
    auto got = forge.getCombinedStatusAndLatestRun(Context::background(), 3, "abc");
    EXPECT_EQ(doer->urls,
              (std::vector<std::string>{kBase + "/commits/abc/status",
                                        kBase + "/actions/runs?head_sha=abc&limit=1&ref=refs%2Fpull%2F3%2Fhead"}))
        << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().message, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->first.State, "success") << c.name;
    EXPECT_FALSE(got->second.has_value()) << c.name;
  }
}

// A client that cannot overlap sends the batch one request after another
// and stops at the first failure: the comments are never asked for.
TEST(StageRunner, SendsInTurnThroughAPlainClient) {
  FakeDeps f;
  auto& forge = f.network();
  forge.reply(404, "no issue").reply(200, "[]");
  const forgeClient client({"forge.example", "owner", "repo"}, f.deps);
  auto got = client.getIssueWithComments(Context::background(), 7);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "ForgeJo API returned 404 Not Found: no issue");
  ASSERT_EQ(forge.requests.size(), 1u);
  EXPECT_EQ(forge.requests[0].url, kBase + "/issues/7");
}

TEST(PageHeaders, ReadTheLinkRelationsAndTheTotal) {
  struct Case {
    std::vector<httpHeader> headers;
    bool linked, next;
    std::optional<std::int64_t> total;
  };
  const Case cases[] = {
      {{}, false, false, std::nullopt},
      {{linkHeader({"next", "last"}), {"X-Total-Count", "75"}}, true, true, 75},
      {{linkHeader({"first", "prev"}), {"x-total-count", " 75 "}}, true, false, 75},
      {{{"link", "<u>; rel=\"NEXT\""}}, true, true, std::nullopt},
      {{{"Link", "<u>; rel=\"last next\""}}, true, true, std::nullopt},
      {{{"Link", "<u?a=1,2>;rel=next"}}, true, true, std::nullopt},
      {{{"Link", "<u> ; anchor=\"#x\" ; Rel = \"next\""}}, true, true, std::nullopt},
      // A comma or a relation inside a quoted string is text.
      {{{"Link", "<u>; title=\"a, <v>; rel=\\\"next\\\"\"; rel=\"prev\""}}, true, false, std::nullopt},
      // Only the first rel of a link counts.
      {{{"Link", "<u>; rel=\"prev\"; rel=\"next\""}}, true, false, std::nullopt},
      {{{"Link", "<u>; rel=\"nextpage\", <v>; rel=\"previous\""}}, true, false, std::nullopt},
      // A malformed link-value is skipped; the next one still counts.
      {{{"Link", "garbage; rel=\"next\", <u>; rel=\"next\""}}, true, true, std::nullopt},
      {{{"Link", "garbage; rel=\"next\""}}, true, false, std::nullopt},
      {{{"Link", "<u; rel=\"next\""}}, true, false, std::nullopt},
      {{{"Link", "<u>; rel=\"next"}}, true, false, std::nullopt},
      {{{"Link", ""}}, true, false, std::nullopt},
      // Every Link field counts.
      {{linkHeader({"prev"}), linkHeader({"next"})}, true, true, std::nullopt},
      {{{"X-Total-Count", "-1"}}, false, false, std::nullopt},
      {{{"X-Total-Count", "7x"}}, false, false, std::nullopt},
      {{{"X-Total-Count", ""}}, false, false, std::nullopt},
      {{{"X-Total-Count", "9223372036854775808"}}, false, false, std::nullopt},
      {{{"X-Total-Count", "0"}, {"X-Total-Count", "5"}}, false, false, 0},
  };
  for (const auto& c : cases) {
    const std::string name = c.headers.empty() ? "none" : c.headers.front().name + ": " + c.headers.front().value;
    const auto got = readPageHeaders(c.headers);
    EXPECT_EQ(got.linked, c.linked) << name;
    EXPECT_EQ(got.linksNext, c.next) << name;
    EXPECT_EQ(got.totalCount, c.total) << name;
  }
}

TEST(PageWalk, FollowsTheNextLinkWithinItsBound) {
  const httpHeader total75{"X-Total-Count", "75"};
  struct Case {
    std::string name;
    pageRange range;
    std::vector<ScriptedReply> replies;
    std::vector<std::string> queries;  // of each request, after /issues?
    std::string result;                // "<numbers> page <n> more <b> cut <b> total <t>" or the error
    bool untilSeven = false;
  };
  const Case cases[] = {
      {"a forge that says nothing gets one request",
       {.maxPages = 50},
       {numberedPage(3, 3)},
       {"type=issues"},
       "3..1 page 1 more 0 cut 0 total -"},
      {"a full page without a word may have more",
       {.maxPages = 50},
       {numberedPage(30, 30)},
       {"type=issues"},
       "30..1 page 1 more 1 cut 0 total -"},
      {"the links as Forgejo sends them",
       {.maxPages = 50},
       {numberedPage(75, 30, {linkHeader({"next", "last"}), total75}),
        numberedPage(45, 30, {linkHeader({"next", "last", "first", "prev"}), total75}),
        numberedPage(15, 15, {linkHeader({"first", "prev"}), total75})},
       {"type=issues", "page=2&type=issues", "page=3&type=issues"},
       "75..1 page 3 more 0 cut 0 total 75"},
      {"a total without links says what is left, the walk stops",
       {.maxPages = 50},
       {numberedPage(75, 30, {total75})},
       {"type=issues"},
       "75..46 page 1 more 1 cut 0 total 75"},
      {"a total that the page reaches",
       {.maxPages = 50},
       {numberedPage(30, 30, {{"X-Total-Count", "30"}})},
       {"type=issues"},
       "30..1 page 1 more 0 cut 0 total 30"},
      {"from a page, at a size",
       {.page = 3, .limit = 10},
       {numberedPage(55, 10, {total75})},
       {"limit=10&page=3&type=issues"},
       "55..46 page 3 more 1 cut 0 total 75"},
      {"the page bound",
       {.limit = 2, .maxPages = 2},
       {numberedPage(9, 2, {linkHeader({"next"})}), numberedPage(7, 2, {linkHeader({"next"})})},
       {"limit=2&type=issues", "limit=2&page=2&type=issues"},
       "9..6 page 2 more 1 cut 1 total -"},
      {"the item bound cuts the last page",
       {.limit = 2, .maxPages = 9, .maxItems = 5},
       {numberedPage(9, 2, {linkHeader({"next"})}), numberedPage(7, 2, {linkHeader({"next"})}),
        numberedPage(5, 2, {linkHeader({"first", "prev"})})},
       {"limit=2&type=issues", "limit=2&page=2&type=issues", "limit=2&page=3&type=issues"},
       "9..5 page 3 more 1 cut 1 total -"},
      {"the item bound met by the last page",
       {.limit = 2, .maxPages = 9, .maxItems = 4},
       {numberedPage(4, 2, {linkHeader({"next"})}), numberedPage(2, 2, {linkHeader({"prev"})})},
       {"limit=2&type=issues", "limit=2&page=2&type=issues"},
       "4..1 page 2 more 0 cut 0 total -"},
      {"an empty page ends the walk",
       {.maxPages = 9},
       {numberedPage(9, 2, {linkHeader({"next"})}), numberedPage(0, 0, {linkHeader({"next"})})},
       {"type=issues", "page=2&type=issues"},
       "9..8 page 2 more 1 cut 0 total -"},
      {"until ends the walk at its page",
       {.maxPages = 9},
       {numberedPage(9, 2, {linkHeader({"next"})}), numberedPage(7, 2, {linkHeader({"next"})})},
       {"type=issues", "page=2&type=issues"},
       "9..6 page 2 more 1 cut 0 total -",
       true},
      {"a later page fails",
       {.maxPages = 9},
       {numberedPage(9, 2, {linkHeader({"next"})}), {500, "down"}},
       {"type=issues", "page=2&type=issues"},
       "ForgeJo API returned 500 Internal Server Error: down"},
      {"a later page does not decode",
       {.maxPages = 9},
       {numberedPage(9, 2, {linkHeader({"next"})}), {200, "{}"}},
       {"type=issues", "page=2&type=issues"},
       "decode ForgeJo API response: cannot decode object into array"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto& forge = f.network();
    for (const auto& reply : c.replies) forge.replyWith(reply);
    auto url = forgejoAPIURL({"forge.example", "owner", "repo"}, "issues");
    url.setQuery("type", "issues");
    const std::function<bool(const issueRec&)> until = [](const issueRec& i) { return i.Number == 7; };
    auto got = getPages<issueRec>(Context::background(), f.deps, url, c.range, c.untilSeven ? until : nullptr);
    std::string text;
    if (!got) {
      text = got.error().message;
    } else {
      text = got->items.empty()
                 ? std::string("none")
                 : std::to_string(got->items.front().Number) + ".." + std::to_string(got->items.back().Number);
      text += " page " + std::to_string(got->lastPage) + " more " + std::to_string(got->hasMore) + " cut " +
              std::to_string(got->truncated) + " total " +
              (got->totalCount ? std::to_string(*got->totalCount) : std::string("-"));
    }
    EXPECT_EQ(text, c.result) << c.name;
    std::vector<std::string> queries;
    for (const auto& r : forge.requests) queries.push_back(r.url.substr(r.url.find('?') + 1));
    EXPECT_EQ(queries, c.queries) << c.name;
  }
}

}  // namespace
}  // namespace vorn
