#include "pulls/selection.hpp"

#include <algorithm>
#include <future>

#include "core/quote.hpp"
#include "core/try.hpp"

namespace vorn {

appDeps withBranchQueryStarted(const Context& ctx, const appDeps& deps) {
  // The task holds its own copies of the context and the query; sharing the future lets copies of
  // the handler below read one result repeatedly.
  auto branch = std::async(std::launch::async, [ctx, query = deps.getCurrentBranch] { return query(ctx); }).share();
  appDeps started = deps;
  started.getCurrentBranch = [branch](const Context&) { return branch.get(); };
  return started;
}

Result<pullRequestStatusPullOutput> pullRequestForCommand(const Context& ctx, const pullRequestSelector& selector,
                                                          const forgeClient& forge, const appDeps& deps) {
  if (selector.Number) return forge.getPullRequest(ctx, *selector.Number);

  TRY_ASSIGN(auto branch, deps.getCurrentBranch(ctx));
  const auto heads = [&](const pullRequestStatusPullOutput& pull) { return pull.Head.Ref == branch; };
  // The branch's pull request may be past the forge's first page; the pages
  // are read until it shows up.
  TRY_ASSIGN(auto open, forge.listPullRequestsForStatus(ctx, heads));
  auto match = std::ranges::find_if(open.items, heads);
  // The list entry may be stale or abridged; the fresh record is what counts.
  if (match != open.items.end()) return forge.getPullRequest(ctx, match->Number);
  return fail("no open pull request found for branch " + quote(branch));
}

}  // namespace vorn
