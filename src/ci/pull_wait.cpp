#include "ci/pull_wait.hpp"

#include <algorithm>

#include "core/try.hpp"

namespace vorn {

namespace {

pullRequestWaitOutput ending(pullRequestStatusOutput status, std::int64_t polls, bool timedOut, std::string result) {
  pullRequestWaitOutput out;
  out.NoCI = noCIObserved(status);
  out.Status = std::move(status);
  out.TimedOut = timedOut;
  out.WaitResult = std::move(result);
  out.Polls = polls;
  return out;
}

// The record printed when the deadline ends the wait: "no_ci" when the last
// poll saw no CI, else "timed_out".
pullRequestWaitOutput timedOut(pullRequestStatusOutput status, std::int64_t polls) {
  std::string result = noCIObserved(status) ? "no_ci" : "timed_out";
  return ending(std::move(status), polls, true, std::move(result));
}

}  // namespace

bool noCIObserved(const pullRequestStatusOutput& status) {
  return status.StatusCount == 0 && !status.CIRun && status.Mergeable == true;
}

Result<pullRequestWaitOutput> pullRequestWaitAction(const Context& ctx, const pullRequestWaitInput& in,
                                                    const runDeadline& deadline, const forgeClient& forge,
                                                    const appDeps& deps) {
  // Every request of every poll runs under the wait context; the deadline
  // is read on the same injected clock.
  const Context waitCtx = ctx.withDeadline(deadline.at);
  std::int64_t polls = 0;
  bool previousNoCI = false;
  for (;;) {
    TRY_ASSIGN(auto ci, lookupPullRequestCI(waitCtx, in.Selector, forge, deps, ciLookups::StatusAndRun));
    pullRequestStatusOutput status = pullRequestStatusOf(std::move(ci), forge.repo());
    ++polls;
    const bool keepWaiting = !deps.onWaitPoll || deps.onWaitPoll(polls);
    if (status.CIComplete) return ending(std::move(status), polls, false, "ci_complete");
    if (status.State == "closed") return ending(std::move(status), polls, false, "closed");
    const bool noCI = noCIObserved(status);
    if (noCI && previousNoCI) return ending(std::move(status), polls, false, "no_ci");
    previousNoCI = noCI;

    const Duration remaining = deadline.at - deps.now();
    if (remaining <= Duration::zero() || !keepWaiting) return timedOut(std::move(status), polls);
    const Duration pause = std::min(in.Interval, remaining);
    TRY(deps.sleep(ctx, pause));
    // No poll follows a pause that reaches the deadline.
    if (remaining <= in.Interval) return timedOut(std::move(status), polls);
  }
}

}  // namespace vorn
