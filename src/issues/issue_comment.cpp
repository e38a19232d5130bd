/*
 * Plans the POST that adds a comment to an issue or a pull request: both actions go through one
 * helper, which reads the body, refuses a blank one and returns a plan that nothing here sends.
 */
#include "issues/issue_comment.hpp"

#include "core/text.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

Result<writePlan<issueCommentCreateOutput>> commentPlan(const commentInput& in, const repoContext& repo,
                                                        const appDeps& deps) {
  TRY_ASSIGN(auto body, commandBody(in.Body, deps));
  // The forge refuses a comment without text; saying so here keeps a dry
  // run from showing a request that cannot succeed.
  if (trimSpace(body).empty()) return fail("comment body is empty");
  // The trimming above serves the check alone: a body of "  hi" passes and is sent with its
  // leading spaces.
  return writePlan<issueCommentCreateOutput>::expecting<issueCommentOutput>("POST", issueCommentsURL(repo, in.Number),
                                                                            issueCommentCreateOption{std::move(body)},
                                                                            [repo](issueCommentOutput created) {
                                                                              // This runs only once the reply has been decoded,
                                                                              // after commentPlan has returned, so the lambda
                                                                              // holds its own copy of repo; a reference could
                                                                              // dangle by then.
                                                                              issueCommentCreateOutput out;
                                                                              out.Envelope = successEnvelope(repo);
                                                                              out.Comment = std::move(created);
                                                                              return out;
                                                                            });
}

}  // namespace

Result<writePlan<issueCommentCreateOutput>> issueCommentAction(const commentInput& in, const repoContext& repo,
                                                               const appDeps& deps) {
  return commentPlan(in, repo, deps);
}

Result<writePlan<issueCommentCreateOutput>> pullRequestCommentAction(const commentInput& in, const repoContext& repo,
                                                                     const appDeps& deps) {
  // Number 12 here gives the same URL and payload as 12 in issueCommentAction.
  return commentPlan(in, repo, deps);
}

}  // namespace vorn
