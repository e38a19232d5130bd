#include "pulls/pull_create.hpp"

#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "app/body_sources.hpp"
#include "app/dry_run.hpp"

namespace vorn {

Result<pullRequestCreateOption> pullRequestCreatePayload(const Context& ctx, const cli::Invocation& inv,
                                                         const appDeps& deps) {
  if (!inv.args().empty()) return fail("pr create does not accept positional arguments");
  pullRequestCreateOption option;
  option.Title = trimSpace(inv.string("title"));
  if (option.Title.empty()) return fail("--title is required");

  auto body = commandBody(inv, deps);
  if (!body) return std::unexpected(body.error());
  option.Body = std::move(*body);

  option.Head = trimSpace(inv.string("head"));
  if (option.Head.empty()) {
    auto branch = deps.getCurrentBranch(ctx);
    if (!branch) return std::unexpected(branch.error());
    option.Head = std::move(*branch);
  }
  option.Base = trimSpace(inv.string("base"));
  if (option.Base.empty()) {
    auto branch = deps.getDefaultBaseBranch(ctx, "origin");
    if (!branch) return std::unexpected(branch.error());
    option.Base = std::move(*branch);
  }
  return option;
}

actionResult pullRequestCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto payload = pullRequestCreatePayload(ctx, inv, deps);
  if (!payload) return std::unexpected(payload.error());
  auto url = forgejoAPIURL(repo->server, repo->owner, repo->repository, "pulls").text();
  if (inv.boolean("dry-run")) return dryRun(*repo, "POST", url, *payload);

  pullRequestCreateOutput out;
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, *payload, &out.PullRequest); !s) {
    return std::unexpected(s.error());
  }
  out.Envelope = successEnvelope(*repo);
  return out;
}

}  // namespace vorn
