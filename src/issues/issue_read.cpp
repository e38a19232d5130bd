#include "issues/issue_read.hpp"

#include "core/try.hpp"

namespace vorn {

Result<issueListOutput> issueListAction(const Context& ctx, const forgeClient& forge) {
  issueListOutput out;
  TRY_ASSIGN(out.Issues, forge.listIssues(ctx));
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
