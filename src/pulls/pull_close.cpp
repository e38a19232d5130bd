#include "pulls/pull_close.hpp"

#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "app/dry_run.hpp"
#include "pulls/selection.hpp"

namespace vorn {

actionResult pullRequestCloseAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto number = parsePullRequestNumber(inv, "pr close");
  if (!number) return std::unexpected(number.error());

  auto url = pullRequestURL(repo->server, repo->owner, repo->repository, *number).text();
  pullRequestCloseOption option;
  if (inv.boolean("dry-run")) return dryRun(*repo, "PATCH", url, option);

  // The forge answers with the edited pull request; only its success matters.
  if (auto s = sendJSON(ctx, repo->server, "PATCH", url, deps, option, kNoReply); !s) {
    return std::unexpected(s.error());
  }
  pullRequestCloseOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Number = *number;
  return out;
}

}  // namespace vorn
