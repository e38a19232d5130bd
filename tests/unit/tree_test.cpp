#include "commands/tree.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::runVorn;

// A forge that keeps its reply coming for as long as the request's context
// lets it, on a clock of its own that each byte moves on by a minute; after
// two hours it gives up and answers an empty list. It fails a request whose
// context ended as the HTTP client does.
class EndlessForge final : public httpDoer {
 public:
  Result<httpResponse> Do(const httpRequest& r) override {
    for (int minute = 0; minute < 120; ++minute) {
      if (auto err = r.ctx.err()) return fail(err->kind, r.method + " \"" + r.url + "\": " + err->message);
      now += 1min;
    }
    httpResponse reply;
    reply.statusCode = 200;
    reply.status = "200 OK";
    reply.body = std::make_unique<StringReader>("[]");
    return reply;
  }
  TimePoint now;
};

// Every command ends within the run's time limit, whatever the forge does,
// with a text that names the limit; a command with a time limit of its own
// keeps it, longer or shorter.
TEST(RunTimeLimit, EndsEveryCommandThatHasNoLimitOfItsOwn) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // as the document escapes it
    Duration ran;       // on the forge's clock
  };
  const std::string pull = testkit::kBase + "/pulls/5";
  const Case cases[] = {
      {{"issue", "ls"}, "issue ls took longer than 10m0s", 10min},
      {{"pr", "logs", "5"}, "pr logs took longer than 10m0s", 10min},
      {{"pr", "wait", "5", "--timeout", "20m"},
       "call ForgeJo API: GET \\\"" + pull + "\\\": context deadline exceeded",
       20min},
      {{"pr", "wait", "5", "--timeout", "3m"},
       "call ForgeJo API: GET \\\"" + pull + "\\\": context deadline exceeded",
       3min},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    auto forge = std::make_shared<EndlessForge>();
    f.deps.httpClient = forge;
    f.deps.now = [forge] { return forge->now; };
    auto r = runVorn(f, c.args);
    EXPECT_EQ(r.output, failureDoc(c.error)) << join(c.args, " ");
    EXPECT_EQ(forge->now - TimePoint(), c.ran) << join(c.args, " ");
  }
}

// A caller of runCommand of its own (vorn-mcp, under the context of a call)
// gets the same bound; its own cancellation keeps its own error.
TEST(RunTimeLimit, BoundsACallOfRunCommand) {
  FakeDeps f;
  auto forge = std::make_shared<EndlessForge>();
  f.deps.httpClient = forge;
  f.deps.now = [forge] { return forge->now; };
  const appDeps deps = withDefaults(f.deps);
  const commandSpec& row = *findCommand({"issue", "ls"});
  const Context call = Context::background(deps.now).withCancel();
  auto doc = runCommand(call, row, cli::Invocation(), deps);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().message, "issue ls took longer than 10m0s");
  EXPECT_EQ(doc.error().kind, ErrorKind::DeadlineExceeded);

  call.cancel();
  doc = runCommand(call, row, cli::Invocation(), deps);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().kind, ErrorKind::Canceled);
}

}  // namespace
}  // namespace vorn
