#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "commands/tree.hpp"
#include "core/io.hpp"

namespace vorn::testkit {

// An httpDoer that must never be called: the command under test makes no request.
class NoNetwork final : public httpDoer {
 public:
  Result<httpResponse> Do(const httpRequest& r) override {
    calls++;
    return fail("unexpected request " + r.method + " " + r.url);
  }
  int calls = 0;
};

// A scripted reply of FakeDoer: a status and body, a body that breaks off
// (readError), or a transport failure (transportError).
struct ScriptedReply {
  int code = 200;
  std::string body;
  std::string readError;
  std::string transportError;
  std::string status;  // defaults to the code and its reason phrase
  std::vector<httpHeader> headers;
};

// An httpDoer that records every request and answers from a script, in order.
class FakeDoer final : public httpDoer {
 public:
  struct Recorded {
    std::string method;
    std::string url;
    std::vector<httpHeader> headers;
    std::optional<std::string> body;
    bool hasDeadline = false;
  };

  FakeDoer& reply(int code, std::string body = "") {
    replies.push_back({code, std::move(body)});
    return *this;
  }
  FakeDoer& replyWith(ScriptedReply r) {
    replies.push_back(std::move(r));
    return *this;
  }

  Result<httpResponse> Do(const httpRequest& r) override {
    std::lock_guard lock(mu_);
    requests.push_back({r.method, r.url, r.headers, r.body, r.ctx.deadline().has_value()});
    if (replies.empty()) return fail("no scripted reply for " + r.method + " " + r.url);
    ScriptedReply next = std::move(replies.front());
    replies.pop_front();
    if (!next.transportError.empty()) return fail(next.transportError);
    httpResponse response;
    response.statusCode = next.code;
    response.status =
        next.status.empty() ? std::to_string(next.code) + " " + std::string(statusReason(next.code)) : next.status;
    response.headers = std::move(next.headers);
    auto body = std::make_unique<StringReader>(next.body);
    body->failure = next.readError;
    response.body = std::move(body);
    return response;
  }

  // Every request as text: "METHOD URL", one "Name: value" line per header,
  // and "body: <bytes>" when it has one; requests separated by blank lines.
  std::string transcript() const {
    std::string out;
    for (const auto& r : requests) {
      if (!out.empty()) out += "\n";
      out += r.method + " " + r.url + "\n";
      for (const auto& h : r.headers) out += h.name + ": " + h.value + "\n";
      if (r.body) out += "body: " + *r.body + "\n";
    }
    return out;
  }

  // How many requests arrived: safe to ask while other threads send.
  std::size_t requestCount() {
    std::lock_guard lock(mu_);
    return requests.size();
  }

  std::vector<Recorded> requests;
  std::deque<ScriptedReply> replies;

 private:
  std::mutex mu_;
};

// Dependencies for an in-process run: captured stdout, a fixed origin URL,
// no network unless a test installs its own doer.
struct FakeDeps {
  std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();
  std::shared_ptr<StringReader> in = std::make_shared<StringReader>("");
  std::shared_ptr<NoNetwork> noNetwork = std::make_shared<NoNetwork>();
  appDeps deps;

  // Installs a recording doer and returns it for scripting replies.
  FakeDoer& network() {
    auto doer = std::make_shared<FakeDoer>();
    deps.httpClient = doer;
    doer_ = doer;
    return *doer;
  }

  // Writes a token file holding `content` at `path` and points the store at it.
  void tokenFile(const std::string& path, const std::string& content);

  explicit FakeDeps(std::string remote = "https://forge.example/owner/repo.git") {
    deps.stdout = out;
    deps.stdin = in;
    deps.getRemoteURL = [remote](const Context&, const std::string&) -> Result<std::string> { return remote; };
    deps.getCurrentBranch = [](const Context&) -> Result<std::string> { return fail("no branch query expected"); };
    deps.getDefaultBaseBranch = [](const Context&, const std::string&) -> Result<std::string> {
      return fail("no base branch query expected");
    };
    deps.httpClient = noNetwork;
    deps.authPath = "/nonexistent/vorn-test/auth.json";
  }

  void setStdin(std::string text) {
    in = std::make_shared<StringReader>(std::move(text));
    deps.stdin = in;
  }

 private:
  std::shared_ptr<FakeDoer> doer_;
};

inline void FakeDeps::tokenFile(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  deps.authPath = path;
}

struct RunResult {
  int status;
  std::string output;
};

// Runs `vorn args...` in process.
inline RunResult runVorn(FakeDeps& f, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"vorn"};
  argv.insert(argv.end(), args.begin(), args.end());
  f.out->text.clear();
  int status = runEntry(argv, f.deps);
  return {status, f.out->text};
}

// The API base of FakeDeps' default repository.
inline const std::string kBase = "https://forge.example/api/v1/repos/owner/repo";

// The transcript lines of a GET below kBase, as FakeDoer::transcript writes them.
inline std::string getRequest(const std::string& path) {
  return "GET " + kBase + path + "\nAccept: application/json\n";
}

// The transcript lines of a request with a JSON body below kBase.
inline std::string sendRequest(const std::string& method, const std::string& path, const std::string& body) {
  return method + " " + kBase + path + "\nAccept: application/json\nContent-Type: application/json\nbody: " + body +
         "\n";
}

// A number argument and its value; nullopt when it must be refused.
struct numberCase {
  std::string text;
  std::optional<std::int64_t> value;
};

// The number arguments that issue and pull request numbers are tested with.
inline const std::vector<numberCase> kNumberCases = {
    {"7", 7},
    {"+7", 7},
    {"007", 7},
    {"9223372036854775807", INT64_MAX},
    {"9223372036854775808", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"0", std::nullopt},
    {"+0", std::nullopt},
    {"-0", std::nullopt},
    {"-1", std::nullopt},
    {"-9223372036854775808", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"++7", std::nullopt},
    {" 7", std::nullopt},
    {"7 ", std::nullopt},
    {"7.0", std::nullopt},
    {"0x7", std::nullopt},
    {"1_000", std::nullopt},
    {"seven", std::nullopt},
    {"\t", std::nullopt},
};

// The failure envelope document for a message (already JSON-escaped).
inline std::string failureDoc(const std::string& escapedMessage) {
  return "{\n  \"ok\": false,\n  \"error\": \"" + escapedMessage + "\"\n}\n";
}

// The success document of FakeDeps' default repository (forge.example,
// owner/repo), followed by `rest`: the command's own members, one per line at
// two blanks, and the closing brace; without `rest`, the envelope alone.
inline std::string successDoc(const std::string& rest = "") {
  std::string doc =
      "{\n"
      "  \"ok\": true,\n"
      "  \"server\": \"forge.example\",\n"
      "  \"owner\": \"owner\",\n"
      "  \"repository\": \"repo\",\n"
      "  \"source\": \"git_remote\",\n"
      "  \"remote\": \"origin\"";
  doc.append(rest.empty() ? "\n}\n" : ",\n");
  doc.append(rest);
  return doc;
}

// The Link header of a list page naming these relations, as Forgejo writes
// it (link-values joined by a bare comma).
inline httpHeader linkHeader(const std::vector<std::string>& rels) {
  std::string value;
  for (std::size_t i = 0; i < rels.size(); ++i) {
    if (i > 0) value += ",";
    value += "<https://forge.example/api/v1/repos/owner/repo/issues?page=" + std::to_string(i + 2) +
             "&type=issues>; rel=\"" + rels[i] + "\"";
  }
  return {"Link", value};
}

// A list page of `count` records holding only a number, numbered down from
// `first`, with these headers.
inline ScriptedReply numberedPage(std::int64_t first, std::int64_t count, std::vector<httpHeader> headers = {}) {
  std::string body = "[";
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) body += ",";
    body += "{\"number\":" + std::to_string(first - i) + "}";
  }
  return {.code = 200, .body = body + "]", .headers = std::move(headers)};
}

// The printed issue records of numberedPage's items, as members of a list
// at the top level of a document (no line feed after the last).
inline std::string numberedRecords(std::int64_t first, std::int64_t count) {
  std::string out;
  for (std::int64_t i = 0; i < count; ++i) {
    if (i > 0) out += ",\n";
    out += "    {\n      \"id\": 0,\n      \"number\": " + std::to_string(first - i) +
           ",\n      \"title\": \"\",\n      \"body\": \"\",\n      \"state\": \"\",\n      \"url\": \"\",\n"
           "      \"html_url\": \"\",\n      \"user\": {\n        \"login\": \"\"\n      },\n"
           "      \"created_at\": \"\",\n      \"updated_at\": \"\"\n    }";
  }
  return out;
}

// Every line of `text` with `spaces` more blanks in front (a printed record
// nested one level deeper).
inline std::string indent(const std::string& text, int spaces) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart) out.append(static_cast<std::size_t>(spaces), ' ');
    out.push_back(c);
    lineStart = c == '\n';
  }
  return out;
}

// Whether this run writes the golden files anew instead of comparing with
// them: VORN_UPDATE_GOLDEN=1, which scripts/golden sets. The diff is then
// reviewed like code.
inline bool updatingGoldenFiles() {
  const char* v = std::getenv("VORN_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

// Writes a golden file whole; false when it cannot be written.
inline bool writeGoldenFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace vorn::testkit
