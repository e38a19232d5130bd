#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/deps.hpp"
#include "commands/tree.hpp"
#include "core/io.hpp"

namespace vorn::testing {

// An httpDoer that must never be called: the command under test makes no request.
class NoNetwork final : public httpDoer {
 public:
  Result<httpResponse> Do(const httpRequest& r) override {
    calls++;
    return fail("unexpected request " + r.method + " " + r.url);
  }
  int calls = 0;
};

// Dependencies for an in-process run: captured stdout, a fixed origin URL,
// no network unless a test installs its own doer.
struct FakeDeps {
  std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();
  std::shared_ptr<StringReader> in = std::make_shared<StringReader>("");
  std::shared_ptr<NoNetwork> noNetwork = std::make_shared<NoNetwork>();
  appDeps deps;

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
};

struct RunResult {
  int status;
  std::string output;
};

// Runs `vorn args...` in process.
inline RunResult runVorn(FakeDeps& f, std::vector<std::string> args) {
  args.insert(args.begin(), "vorn");
  f.out->text.clear();
  int status = runEntry(args, f.deps);
  return {status, f.out->text};
}

// The failure envelope document for a message (already JSON-escaped).
inline std::string failureDoc(const std::string& escapedMessage) {
  return "{\n  \"ok\": false,\n  \"error\": \"" + escapedMessage + "\"\n}\n";
}

}  // namespace vorn::testing
