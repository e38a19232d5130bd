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
  TRY_ASSIGN(out.Issue, forge.getIssue(ctx, in.Number));
  // Comments are asked for only once the issue itself was found.
  TRY_ASSIGN(out.Comments, forge.listIssueComments(ctx, in.Number));
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
