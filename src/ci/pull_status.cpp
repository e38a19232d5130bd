#include "ci/pull_status.hpp"

#include "ci/ci_lookups.hpp"
#include "git/remote.hpp"
#include "pulls/selection.hpp"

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

Result<pullRequestStatusOutput> pullRequestStatus(const Context& ctx, const cli::Invocation& inv,
                                                  const repoContext& repo, const appDeps& deps,
                                                  std::string_view displayName) {
  auto pull = pullRequestForCommand(ctx, inv, repo.server, repo.owner, repo.repository, deps, displayName);
  if (!pull) return std::unexpected(pull.error());
  if (pull->Head.SHA.empty()) return fail("pull request head sha is empty");
  auto combined = getCombinedCommitStatus(ctx, repo.server, repo.owner, repo.repository, deps, pull->Head.SHA);
  if (!combined) return std::unexpected(combined.error());
  auto run = latestActionRun(ctx, repo.server, repo.owner, repo.repository, pull->Number, deps, pull->Head.SHA);
  if (!run) return std::unexpected(run.error());

  pullRequestStatusOutput out;
  out.Envelope = successEnvelope(repo);
  out.Number = pull->Number;
  out.Title = std::move(pull->Title);
  out.State = std::move(pull->State);
  out.URL = std::move(pull->HTMLURL);
  out.Head = std::move(pull->Head.Ref);
  out.HeadSHA = std::move(pull->Head.SHA);
  out.Mergeable = pull->Mergeable;
  out.CIState = std::move(combined->State);
  const auto listed = combined->Statuses ? static_cast<std::int64_t>(combined->Statuses->size()) : 0;
  out.StatusCount = combined->TotalCount > 0 ? combined->TotalCount : listed;
  // The verdicts rest on the commit statuses alone; the run is only reported.
  out.CIComplete = out.StatusCount > 0 && out.CIState != "pending";
  out.CIPassed = out.StatusCount > 0 && out.CIState == "success";
  out.Statuses = std::move(combined->Statuses);
  out.CILog = ciLogMessage(*run);
  out.CIRun = std::move(*run);
  return out;
}

actionResult pullRequestStatusAction(const Context& ctx, const cli::Invocation& inv, const appDeps& given) {
  // Both git queries run at once; their errors still come in the order of the steps.
  const appDeps deps = withBranchQueryStarted(ctx, inv, given);
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto status = pullRequestStatus(ctx, inv, *repo, deps, "pr status");
  if (!status) return std::unexpected(status.error());
  return std::move(*status);
}

}  // namespace vorn
