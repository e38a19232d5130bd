/*
 * Completes the pull request's fields from the input, falling back to git queries for blank
 * branches, and returns a POST plan whose callback wraps the decoded reply. Each lookup can end
 * the function early, so a plan exists only once all values are known.
 */
#include "pulls/pull_create.hpp"

#include "core/try.hpp"

namespace vorn {

Result<writePlan<pullRequestCreateOutput>> pullRequestCreateAction(const Context& ctx, const pullRequestCreateInput& in,
                                                                   const repoContext& repo, const appDeps& deps) {
  pullRequestCreateOption option{.Title = in.Title, .Head = in.Head, .Base = in.Base};
  TRY_ASSIGN(option.Body, commandBody(in.Body, deps));
  // With head "fix" and a blank base, this query is skipped and only the base lookup below runs.
  if (option.Head.empty()) {
    TRY_ASSIGN(option.Head, deps.getCurrentBranch(ctx));
  }
  if (option.Base.empty()) {
    TRY_ASSIGN(option.Base, deps.getDefaultBaseBranch(ctx, "origin"));
  }
  return writePlan<pullRequestCreateOutput>::expecting<issueOutput>("POST", forgejoAPIURL(repo, "pulls"),
                                                                    std::move(option), [repo](issueOutput created) {
                                                                      pullRequestCreateOutput out;
                                                                      out.Envelope = successEnvelope(repo);
                                                                      // The decoded record arrives by value, so it can be
                                                                      // moved into the document.
                                                                      out.PullRequest = std::move(created);
                                                                      return out;
                                                                    });
}

}  // namespace vorn
