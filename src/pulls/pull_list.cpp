/*
 * Fetches the pull requests matching the given state and wraps them in a success envelope, built
 * only after the listing succeeds.
 */
#include "pulls/pull_list.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pullRequestListOutput> pullRequestListAction(const Context& ctx, const pullRequestListInput& in,
                                                    const forgeClient& forge) {
  pullRequestListOutput out;
  TRY_ASSIGN(out.PullRequests, forge.listPullRequests(ctx, in.State));
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
