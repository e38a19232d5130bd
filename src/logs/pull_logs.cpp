#include "logs/pull_logs.hpp"

#include "ci/pull_ci.hpp"
#include "core/io.hpp"
#include "core/try.hpp"
#include "logs/log_archive.hpp"
#include "logs/log_digest.hpp"

namespace vorn {

Result<pullRequestLogsOutput> pullRequestLogsAction(const Context& ctx, const pullRequestSelector& selector,
                                                    const forgeClient& forge, const appDeps& deps) {
  TRY_ASSIGN(auto ci, lookupPullRequestCI(ctx, selector, forge, deps, ciLookups::RunOnly));
  if (!ci.Run) return fail("no ForgeJo Actions run found for pull request " + std::to_string(ci.Pull.Number));

  TRY_ASSIGN(auto parsed, [&]() -> Result<parsedActionRunLogs> {
    // The archive goes to a file in memory as it arrives and is read from
    // there as a stream: the process never holds it whole, whatever its
    // size. The file goes when the descriptor closes.
    TRY_ASSIGN(Fd archive, anonymousFile("the log archive"));
    FdWriter sink(archive.get(), "log archive");
    TRY(forge.downloadActionRunLogs(ctx, ci.Run->ID, sink));
    return parseActionRunLogsFile(archive.get(), kLogBudget);
  }());

  pullRequestLogsOutput out;
  out.Envelope = successEnvelope(forge.repo());
  out.Number = ci.Pull.Number;
  out.HeadSHA = std::move(ci.Pull.Head.SHA);
  out.CIRun = std::move(*ci.Run);
  out.InterestingMessages = actionRunInterestingMessages(parsed.Logs);
  out.Summary = actionRunLogsSummary(&out.CIRun, parsed.Logs, out.InterestingMessages, parsed.Truncated);
  out.Logs = std::move(parsed.Logs);
  out.Truncated = parsed.Truncated;
  return out;
}

}  // namespace vorn
