#include <algorithm>

#include "app/deps.hpp"

namespace vorn {

Status sleepWithContext(const Context& ctx, Duration d) {
  if (d <= Duration::zero()) return ok();
  // The pause is measured on the real clock; the deadline on the context's.
  const TimePoint until = timeAfter(Clock::now(), d);
  for (;;) {
    if (auto err = ctx.err()) return std::unexpected(*err);
    Duration left = until - Clock::now();
    if (left <= Duration::zero()) return ok();
    if (auto toDeadline = ctx.remaining()) left = std::min(left, std::max(*toDeadline, Duration(1)));
    // Sleeps until the pause ends, the deadline passes or a cancellation
    // wakes it: a wait of minutes wakes a handful of times, not every few
    // milliseconds.
    ctx.waitCancelled(left);
  }
}

}  // namespace vorn
