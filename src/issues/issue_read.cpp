#include "issues/issue_read.hpp"

#include "core/try.hpp"

namespace vorn {

Result<issueListOutput> issueListAction(const Context& ctx, const issueListInput& in, const forgeClient& forge) {
  issueListOutput out;
  TRY_ASSIGN(auto list, forge.listIssues(ctx, in.State.value_or(""), in.Paging.pages()));
  // Without the flags the document is the forge's first page, with no paging keys.
  if (in.State || in.Paging.given()) out.Paging = pagingOutput(list, in.Paging);
  out.Issues = std::move(list.items);
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

Result<issueShowOutput> issueShowAction(const Context& ctx, const issueShowInput& in, const forgeClient& forge) {
  issueShowOutput out;
  // The comments go out beside the issue; they are read only once the issue
  // itself was found.
  TRY_ASSIGN(auto both, forge.getIssueWithComments(ctx, in.Number));
  out.Issue = std::move(both.first);
  out.Comments = std::move(both.second);
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
