#include "pulls/pull_merge.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "app/dry_run.hpp"
#include "pulls/selection.hpp"

namespace vorn {

Status validateMergeMethod(std::string_view method) {
  for (auto known : kMergeMethods) {
    if (method == known) return ok();
  }
  return fail("unsupported merge method " + quote(method));
}

actionResult pullRequestMergeAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto number = parsePullRequestNumber(inv, "pr merge");
  if (!number) return std::unexpected(number.error());
  pullRequestMergeOption option{std::string(trimSpace(inv.string("method")))};
  if (auto valid = validateMergeMethod(option.Do); !valid) return std::unexpected(valid.error());

  auto url = pullRequestMergeURL(repo->server, repo->owner, repo->repository, *number).text();
  if (inv.boolean("dry-run")) return dryRun(*repo, "POST", url, option);

  // A successful merge answers with an empty body: there is nothing to decode.
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, option, kNoReply); !s) {
    return std::unexpected(s.error());
  }
  pullRequestMergeOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Number = *number;
  out.Method = std::move(option.Do);
  return out;
}

}  // namespace vorn
