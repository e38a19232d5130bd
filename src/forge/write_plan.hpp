#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/dry_run.hpp"
#include "app/output.hpp"
#include "core/try.hpp"
#include "forge/client.hpp"

namespace vorn {

// What a write command would do: one request (method, endpoint, body) and
// how the reply it expects becomes the command's document. The command's
// binder prints it as a dry run or sends it; the write command itself never
// does either.
template <class Output>
class writePlan {
 public:
  std::string method;
  endpointURL url;

  // A request whose reply is decoded as a Reply and handed to `done`.
  template <class Reply, class Payload>
  static writePlan expecting(std::string method, endpointURL url, Payload payload, std::function<Output(Reply)> done) {
    writePlan plan(std::move(method), std::move(url));
    auto body = std::make_shared<const Payload>(std::move(payload));
    plan.dryRun_ = dryRunOf(plan, body);
    plan.send_ = [m = plan.method, u = plan.url, body, done = std::move(done)](
                     const Context& ctx, const forgeClient& forge) -> Result<Output> {
      Reply reply{};
      TRY(forge.send(ctx, m, u, *body, &reply));
      return done(std::move(reply));
    };
    return plan;
  }

  // A request whose reply only has to be a success; its body is not read.
  template <class Payload>
  static writePlan withoutReply(std::string method, endpointURL url, Payload payload, std::function<Output()> done) {
    writePlan plan(std::move(method), std::move(url));
    auto body = std::make_shared<const Payload>(std::move(payload));
    plan.dryRun_ = dryRunOf(plan, body);
    plan.send_ = [m = plan.method, u = plan.url, body, done = std::move(done)](
                     const Context& ctx, const forgeClient& forge) -> Result<Output> {
      TRY(forge.send(ctx, m, u, *body, kNoReply));
      return done();
    };
    return plan;
  }

  // The dry-run document: the request that was not sent (the token store is
  // not read).
  commandOutput dryRun(const repoContext& repo) const { return dryRun_(repo); }

  // Sends the request; the document made from its reply, or the request's error.
  Result<Output> send(const Context& ctx, const forgeClient& forge) const { return send_(ctx, forge); }

 private:
  writePlan(std::string m, endpointURL u) : method(std::move(m)), url(std::move(u)) {}

  template <class Payload>
  static std::function<commandOutput(const repoContext&)> dryRunOf(const writePlan& plan,
                                                                   std::shared_ptr<const Payload> body) {
    return [m = plan.method, text = plan.url.text(), body](const repoContext& repo) {
      return vorn::dryRun(repo, m, text, *body);
    };
  }

  std::function<commandOutput(const repoContext&)> dryRun_;
  std::function<Result<Output>(const Context&, const forgeClient&)> send_;
};

}  // namespace vorn
