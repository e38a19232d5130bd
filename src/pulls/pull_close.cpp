#include "pulls/pull_close.hpp"

#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "issues/dry_run.hpp"
#include "pulls/selection.hpp"

namespace vorn {

Status pullRequestCloseAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto number = parsePullRequestNumber(inv, "pr close");
  if (!number) return writeFailure(deps, number.error());

  auto url = pullRequestURL(repo->server, repo->owner, repo->repository, *number).String();
  pullRequestCloseOption option;
  if (inv.boolean("dry-run")) return writeDryRun(deps, *repo, "PATCH", url, option);

  // The forge answers with the edited pull request; only its success matters.
  if (auto s = sendJSON(ctx, repo->server, "PATCH", url, deps, option, kNoReply); !s) {
    return writeFailure(deps, s.error());
  }
  pullRequestCloseOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Number = *number;
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
