#include "pulls/pull_merge.hpp"

#include <array>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "issues/dry_run.hpp"
#include "pulls/selection.hpp"

namespace vorn {

Status validateMergeMethod(std::string_view method) {
  static constexpr std::array<std::string_view, 6> kMethods = {
      "merge", "squash", "rebase", "rebase-merge", "fast-forward-only", "manually-merged"};
  for (auto known : kMethods) {
    if (method == known) return ok();
  }
  return fail("unsupported merge method " + quote(method));
}

Status pullRequestMergeAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto number = parsePullRequestNumber(inv, "pr merge");
  if (!number) return writeFailure(deps, number.error());
  pullRequestMergeOption option{std::string(trimSpace(inv.string("method")))};
  if (auto valid = validateMergeMethod(option.Do); !valid) return writeFailure(deps, valid.error());

  auto url = pullRequestMergeURL(repo->server, repo->owner, repo->repository, *number).String();
  if (inv.boolean("dry-run")) return writeDryRun(deps, *repo, "POST", url, option);

  // A successful merge answers with an empty body: there is nothing to decode.
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, option, kNoReply); !s) {
    return writeFailure(deps, s.error());
  }
  pullRequestMergeOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Number = *number;
  out.Method = std::move(option.Do);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
