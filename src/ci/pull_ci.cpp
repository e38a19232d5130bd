/*
 * Resolves the selector to one pull request, then passes its number and head SHA to the CI
 * lookups, returning at the first step that fails.
 */
#include "ci/pull_ci.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pullRequestCI> lookupPullRequestCI(const Context& ctx, const pullRequestSelector& selector,
                                          const forgeClient& forge, const appDeps& deps, ciLookups lookups) {
  pullRequestCI ci;
  TRY_ASSIGN(ci.Pull, pullRequestForCommand(ctx, selector, forge, deps));
  // listActionRuns drops its head_sha filter for an empty SHA, so going on could report a run of
  // another commit.
  if (ci.Pull.Head.SHA.empty()) return fail("pull request head sha is empty");
  if (lookups == ciLookups::RunOnly) {
    TRY_ASSIGN(ci.Run, forge.latestActionRun(ctx, ci.Pull.Number, ci.Pull.Head.SHA));
    return ci;
  }
  // The combined status and the run list both need only the head commit.
  TRY_ASSIGN(auto statusAndRun, forge.getCombinedStatusAndLatestRun(ctx, ci.Pull.Number, ci.Pull.Head.SHA));
  ci.Combined = std::move(statusAndRun.first);
  ci.Run = std::move(statusAndRun.second);
  return ci;
}

}  // namespace vorn
