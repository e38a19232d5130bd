#include "pulls/pull_create.hpp"

#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "issues/body_sources.hpp"
#include "issues/dry_run.hpp"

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

Status pullRequestCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto payload = pullRequestCreatePayload(ctx, inv, deps);
  if (!payload) return writeFailure(deps, payload.error());
  auto url = forgejoAPIURL(repo->server, repo->owner, repo->repository, "pulls").String();
  if (inv.boolean("dry-run")) return writeDryRun(deps, *repo, "POST", url, *payload);

  pullRequestCreateOutput out;
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, *payload, &out.PullRequest); !s) {
    return writeFailure(deps, s.error());
  }
  out.Envelope = successEnvelope(*repo);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
