#include <algorithm>
#include <cerrno>
#include <ctime>

#include "app/deps.hpp"

namespace vorn {

namespace {

// How long one nap may last: a cancellation from another thread is noticed
// within this time.
constexpr Duration kNap = std::chrono::milliseconds(50);

void nap(Duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

Status sleepWithContext(const Context& ctx, Duration d) {
  if (d <= Duration::zero()) return ok();
  if (auto err = ctx.err()) return std::unexpected(*err);
  // The pause is measured on the real clock; the deadline on the context's.
  const TimePoint until = timeAfter(Clock::now(), d);
  for (;;) {
    if (auto err = ctx.err()) return std::unexpected(*err);
    Duration left = until - Clock::now();
    if (left <= Duration::zero()) return ok();
    if (auto toDeadline = ctx.remaining()) left = std::min(left, std::max(*toDeadline, Duration(1)));
    nap(std::min(left, kNap));
  }
}

}  // namespace vorn
