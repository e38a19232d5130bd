#include "logs/pull_logs.hpp"

#include "ci/ci_lookups.hpp"
#include "git/remote.hpp"
#include "logs/log_archive.hpp"
#include "logs/log_digest.hpp"
#include "pulls/selection.hpp"

namespace vorn {

actionResult pullRequestLogsAction(const Context& ctx, const cli::Invocation& inv, const appDeps& given) {
  // Both git queries run at once; their errors still come in the order of the steps.
  const appDeps deps = withBranchQueryStarted(ctx, inv, given);
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto pull = pullRequestForCommand(ctx, inv, repo->server, repo->owner, repo->repository, deps, "pr logs");
  if (!pull) return std::unexpected(pull.error());
  if (pull->Head.SHA.empty()) return fail("pull request head sha is empty");
  auto run = latestActionRun(ctx, repo->server, repo->owner, repo->repository, pull->Number, deps, pull->Head.SHA);
  if (!run) return std::unexpected(run.error());
  if (!*run) return fail("no ForgeJo Actions run found for pull request " + std::to_string(pull->Number));

  Result<parsedActionRunLogs> parsed = [&]() -> Result<parsedActionRunLogs> {
    // The archive is dropped as soon as it is read.
    auto archive = getActionRunLogs(ctx, repo->server, repo->owner, repo->repository, (*run)->ID, deps);
    if (!archive) return std::unexpected(archive.error());
    return parseActionRunLogs(*archive, kLogBudget);
  }();
  if (!parsed) return std::unexpected(parsed.error());

  pullRequestLogsOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Number = pull->Number;
  out.HeadSHA = std::move(pull->Head.SHA);
  out.CIRun = std::move(run->value());
  out.InterestingMessages = actionRunInterestingMessages(parsed->Logs);
  out.Summary = actionRunLogsSummary(&out.CIRun, parsed->Logs, out.InterestingMessages, parsed->Truncated);
  out.Logs = std::move(parsed->Logs);
  out.Truncated = parsed->Truncated;
  return out;
}

}  // namespace vorn
