#include <gtest/gtest.h>

#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::FakeDeps;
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
