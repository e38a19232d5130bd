#include <algorithm>
#include <cerrno>
#include <ctime>

#include "app/deps.hpp"

namespace vorn {

Status sleepWithContext(const Context& ctx, Duration d) {
  if (d <= Duration::zero()) return ok();
  // Single-threaded: nothing can cancel the context during the pause, so
  // only its deadline can end the wait early.
  if (auto err = ctx.err()) return std::unexpected(*err);
  TimePoint until = Clock::now() + d;
  bool deadlineFirst = false;
  if (auto deadline = ctx.deadline(); deadline && *deadline < until) {
    until = *deadline;
    deadlineFirst = true;
  }
  for (;;) {
    auto left = until - Clock::now();
    if (left <= Duration::zero()) break;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    if (::nanosleep(&ts, nullptr) == 0) break;
    if (errno != EINTR) break;
  }
  if (deadlineFirst) return std::unexpected(Error{kDeadlineExceeded});
  return ok();
}

}  // namespace vorn
