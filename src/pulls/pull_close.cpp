/*
 * Turns a pull request number into a plan that pairs the PATCH request with a callback for the
 * success document.
 */
#include "pulls/pull_close.hpp"

namespace vorn {

Result<writePlan<pullRequestCloseOutput>> pullRequestCloseAction(const pullRequestCloseInput& in,
                                                                 const repoContext& repo) {
  // The forge answers with the edited pull request; only its success matters.
  return writePlan<pullRequestCloseOutput>::withoutReply("PATCH", pullRequestURL(repo, in.Number),
                                                         pullRequestCloseOption{}, [repo, number = in.Number] {
                                                           pullRequestCloseOutput out;
                                                           out.Envelope = successEnvelope(repo);
                                                           out.Number = number;
                                                           return out;
                                                         });
}

}  // namespace vorn
