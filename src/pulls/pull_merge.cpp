/*
 * Turns a number and a merge method into a POST plan, paired with a callback that builds the
 * success document from captured values alone.
 */
#include "pulls/pull_merge.hpp"

namespace vorn {

Result<writePlan<pullRequestMergeOutput>> pullRequestMergeAction(const pullRequestMergeInput& in,
                                                                 const repoContext& repo) {
  // A successful merge answers with an empty body: there is nothing to decode.
  return writePlan<pullRequestMergeOutput>::withoutReply("POST", pullRequestMergeURL(repo, in.Number),
                                                         pullRequestMergeOption{in.Method},
                                                         [repo, number = in.Number, method = in.Method] {
                                                           pullRequestMergeOutput out;
                                                           out.Envelope = successEnvelope(repo);
                                                           out.Number = number;
                                                           // The document reports the method that was
                                                           // requested, since no reply is decoded that could
                                                           // name one. It comes from the callback's own copy,
                                                           // which stays valid after the input is gone.
                                                           out.Method = method;
                                                           return out;
                                                         });
}

}  // namespace vorn
