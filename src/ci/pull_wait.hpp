#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_args.hpp"
#include "app/deps.hpp"
#include "ci/pull_status.hpp"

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

// The input of `pr wait`: the pull request, and the two positive durations.
struct pullRequestWaitInput {
  pullRequestSelector Selector;
  Duration Timeout{};
  Duration Interval{};

  template <class F>
  void fields(F& f) {
    f.embed(Selector);
    f("timeout", Timeout);
    f("interval", Interval);
  }
};

// True when a status record shows no CI at all on a pull request the forge
// calls mergeable: no status, no run, mergeable true.
bool noCIObserved(const pullRequestStatusOutput& status);

// `vorn pr wait [number] [--timeout d] [--interval d]`: polls the status of
// `pr status` until CI completes, the pull request closes, two consecutive
// polls see no CI, or the deadline (--timeout after the run's start) passes.
// Every request of a poll runs under a context that ends at the deadline;
// the pauses run under the command's own context and never reach past it.
Result<pullRequestWaitOutput> pullRequestWaitAction(const Context& ctx, const pullRequestWaitInput& in,
                                                    const runDeadline& deadline, const forgeClient& forge,
                                                    const appDeps& deps);

}  // namespace vorn
