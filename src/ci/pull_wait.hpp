#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/deps.hpp"
#include "app/output.hpp"
#include "ci/pull_status.hpp"
#include "cli/command.hpp"

namespace vorn {

// The document of `pr wait`: the last poll's status record, then how the
// wait ended.
struct pullRequestWaitOutput {
  pullRequestStatusOutput Status;
  bool TimedOut = false;   // the wait ended at the deadline
  bool NoCI = false;       // the no-CI condition held for the last record
  std::string WaitResult;  // "ci_complete", "closed", "no_ci" or "timed_out"
  std::int64_t Polls = 0;  // polls that produced a record, the last included

  template <class F>
  void fields(F& f) {
    f.embed(Status);
    f("timed_out", TimedOut);
    f("no_ci", NoCI);
    f("wait_result", WaitResult);
    f("polls", Polls);
  }
};

// The value of a duration flag, trimmed: a positive duration. Fails with
// "invalid --%s duration %q" (flag name, trimmed value) or "--%s must be
// greater than zero".
Result<Duration> parsePositiveDurationFlag(const cli::Invocation& inv, std::string_view flag);

struct waitDurations {
  Duration timeout;
  Duration interval;
};

// --timeout, then --interval; the first error wins.
Result<waitDurations> pullRequestWaitDurations(const cli::Invocation& inv);

// True when a status record shows no CI at all on a pull request the forge
// calls mergeable: no status, no run, mergeable true.
bool noCIObserved(const pullRequestStatusOutput& status);

// `vorn pr wait [number] [--timeout d] [--interval d]`: polls the status of
// `pr status` until CI completes, the pull request closes, two consecutive
// polls see no CI, or the time-out passes. Every request of a poll runs
// under a context that ends at the deadline; the pauses run under the
// command's own context and never reach past the deadline.
actionResult pullRequestWaitAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
