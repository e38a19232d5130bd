/*
 * Flattens a pull request and its CI lookups into one output record. pullRequestStatusAction runs
 * the lookups and hands the result to pullRequestStatusOf, which makes no request itself. That
 * function moves strings and lists out of its argument, so anything derived from a field must be
 * computed before the field is moved.
 */
#include "ci/pull_status.hpp"

#include "core/try.hpp"

namespace vorn {

namespace {

// Where an agent finds the run's logs.
std::string ciLogMessage(const std::optional<actionRunOutput>& run) {
  if (!run) return "No ForgeJo Actions run found for this pull request head SHA.";
  std::string message = "ForgeJo Actions run logs are not exposed by this API response.";
  if (!run->HTMLURL.empty()) message += " View logs at " + run->HTMLURL;
  return message;
}

}  // namespace

pullRequestStatusOutput pullRequestStatusOf(pullRequestCI ci, const repoContext& repo) {
  pullRequestStatusOutput out;
  out.Envelope = successEnvelope(repo);
  out.Number = ci.Pull.Number;
  out.Title = std::move(ci.Pull.Title);
  out.State = std::move(ci.Pull.State);
  out.URL = std::move(ci.Pull.HTMLURL);
  out.Head = std::move(ci.Pull.Head.Ref);
  out.HeadSHA = std::move(ci.Pull.Head.SHA);
  out.Mergeable = ci.Pull.Mergeable;
  out.CIState = std::move(ci.Combined.State);
  const auto listed = ci.Combined.Statuses ? static_cast<std::int64_t>(ci.Combined.Statuses->size()) : 0;
  // A positive total from the forge wins; otherwise the listed entries count. A total of 0 with 2
  // listed gives 2, and a null list gives 0.
  out.StatusCount = ci.Combined.TotalCount > 0 ? ci.Combined.TotalCount : listed;
  // The verdicts rest on the commit statuses alone; the run is only reported.
  out.CIComplete = out.StatusCount > 0 && out.CIState != "pending";
  // With 3 statuses, "failure" is complete but not passed, and "pending" is neither. With none,
  // both verdicts stay false whatever the state says.
  out.CIPassed = out.StatusCount > 0 && out.CIState == "success";
  out.Statuses = std::move(ci.Combined.Statuses);
  out.CILog = ciLogMessage(ci.Run);
  out.CIRun = std::move(ci.Run);
  return out;
}

Result<pullRequestStatusOutput> pullRequestStatusAction(const Context& ctx, const pullRequestSelector& selector,
                                                        const forgeClient& forge, const appDeps& deps) {
  TRY_ASSIGN(auto ci, lookupPullRequestCI(ctx, selector, forge, deps, ciLookups::StatusAndRun));
  return pullRequestStatusOf(std::move(ci), forge.repo());
}

}  // namespace vorn
