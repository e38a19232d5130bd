#include "pulls/pull_list.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pullRequestListOutput> pullRequestListAction(const Context& ctx, const pullRequestListInput& in,
                                                    const forgeClient& forge) {
  pullRequestListOutput out;
  TRY_ASSIGN(auto list, forge.listPullRequests(ctx, in.State, in.Paging.pages()));
  // Without the flags the document is the forge's first page, with no paging keys.
  if (in.Paging.given()) out.Paging = pagingOutput(list, in.Paging);
  out.PullRequests = std::move(list.items);
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
