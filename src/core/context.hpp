#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.hpp"

namespace vorn {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// A source of the current time: the monotonic clock, or a test's own.
using ClockFunc = std::function<TimePoint()>;

// The time `d` after `t`, held at the clock's last (or first) time when it
// lies beyond the clock's range: a timeout too long for the clock never
// wraps into the past.
TimePoint timeAfter(TimePoint t, Duration d);

// The command's context: an optional deadline and a cancel switch, inherited
// by children, all read on one clock. Every blocking wait of the program
// (git, HTTP, the pause of a poll loop) ends when its context is done.
class Context {
 public:
  // A context that has no deadline and is never cancelled, reading time
  // from `now` (the monotonic clock when empty). Its children share the clock.
  static Context background(ClockFunc now = {});

  // A child that ends at the earlier of the parent's deadline and now + timeout,
  // or when either is cancelled.
  Context withTimeout(Duration timeout) const;

  // A child that ends at the earlier of the parent's deadline and `deadline`,
  // or when either is cancelled.
  Context withDeadline(TimePoint deadline) const;

  // A child that ends when cancel() is called on it or when the parent ends.
  Context withCancel() const;

  // Ends this context and every child made from it, and wakes every
  // waitCancelled. Safe to call from another thread while the context is in use.
  void cancel() const;

  // Blocks for `d` on the real clock, or until this context or an ancestor
  // (or `also`, and its ancestors, when given) is cancelled, whichever comes
  // first; spurious returns are possible, so a caller checks the time and
  // err() again. Deadlines are not watched here.
  void waitCancelled(Duration d, const Context* also = nullptr) const;

  // The current time on the context's clock.
  TimePoint now() const;

  // The deadline, if this context or an ancestor has one.
  std::optional<TimePoint> deadline() const;

  // The time left before the deadline (zero or less once it passed);
  // nullopt without a deadline.
  std::optional<Duration> remaining() const;

  // True once the context is cancelled or its deadline has passed.
  bool done() const;

  // Why the context ended: "context canceled" or "context deadline exceeded",
  // of kind Canceled or DeadlineExceeded; nullopt while it is still running.
  std::optional<Error> err() const;

 private:
  struct State;
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// The message of a context whose deadline passed.
inline constexpr const char* kDeadlineExceeded = "context deadline exceeded";
inline constexpr const char* kCanceled = "context canceled";

}  // namespace vorn
