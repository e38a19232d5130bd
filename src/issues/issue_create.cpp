/*
 * Turns the command's input into a planned POST and the forge's reply into the output document.
 */
#include "issues/issue_create.hpp"

#include "core/try.hpp"

namespace vorn {

Result<writePlan<issueCreateOutput>> issueCreateAction(const issueCreateInput& in, const repoContext& repo,
                                                       const appDeps& deps) {
  // A failed body read returns here, before any plan exists.
  TRY_ASSIGN(auto body, commandBody(in.Body, deps));
  // The callback copies repo because the returned plan outlives this call.
  return writePlan<issueCreateOutput>::expecting<issueOutput>(
      "POST", forgejoAPIURL(repo, "issues"), issueCreateOption{in.Title, std::move(body)}, [repo](issueOutput created) {
        issueCreateOutput out;
        out.Envelope = successEnvelope(repo);
        out.Issue = std::move(created);
        return out;
      });
}

}  // namespace vorn
