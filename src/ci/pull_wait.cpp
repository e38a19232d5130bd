#include "ci/pull_wait.hpp"

#include <algorithm>

#include "core/duration.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "git/remote.hpp"

namespace vorn {

namespace {

pullRequestWaitOutput ending(pullRequestStatusOutput status, std::int64_t polls, bool timedOut,
                             std::string result) {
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

Result<Duration> parsePositiveDurationFlag(const cli::Invocation& inv, std::string_view flag) {
  const std::string name(flag);
  const std::string value(trimSpace(inv.string(name)));
  auto d = parseDuration(value);
  if (!d) return fail("invalid --" + name + " duration " + quote(value));
  if (*d <= Duration::zero()) return fail("--" + name + " must be greater than zero");
  return *d;
}

Result<waitDurations> pullRequestWaitDurations(const cli::Invocation& inv) {
  auto timeout = parsePositiveDurationFlag(inv, "timeout");
  if (!timeout) return std::unexpected(timeout.error());
  auto interval = parsePositiveDurationFlag(inv, "interval");
  if (!interval) return std::unexpected(interval.error());
  return waitDurations{*timeout, *interval};
}

bool noCIObserved(const pullRequestStatusOutput& status) {
  return status.StatusCount == 0 && !status.CIRun && status.Mergeable == true;
}

actionResult pullRequestWaitAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto durations = pullRequestWaitDurations(inv);
  if (!durations) return std::unexpected(durations.error());

  // Every request of every poll runs under the wait context; the deadline
  // is read on the same injected clock.
  const Context waitCtx = ctx.withTimeout(durations->timeout);
  const TimePoint deadline = timeAfter(deps.now(), durations->timeout);
  std::int64_t polls = 0;
  bool previousNoCI = false;
  for (;;) {
    auto status = pullRequestStatus(waitCtx, inv, *repo, deps, "pr wait");
    if (!status) return std::unexpected(status.error());
    ++polls;
    if (deps.onWaitPoll) deps.onWaitPoll(polls);
    if (status->CIComplete) return ending(std::move(*status), polls, false, "ci_complete");
    if (status->State == "closed") return ending(std::move(*status), polls, false, "closed");
    const bool noCI = noCIObserved(*status);
    if (noCI && previousNoCI) return ending(std::move(*status), polls, false, "no_ci");
    previousNoCI = noCI;

    const Duration remaining = deadline - deps.now();
    if (remaining <= Duration::zero()) return timedOut(std::move(*status), polls);
    const Duration pause = std::min(durations->interval, remaining);
    if (auto slept = deps.sleep(ctx, pause); !slept) return std::unexpected(slept.error());
    // No poll follows a pause that reaches the deadline.
    if (remaining <= durations->interval) return timedOut(std::move(*status), polls);
  }
}

}  // namespace vorn
