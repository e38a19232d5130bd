/*
 * Contexts form a chain: each child state points to its parent, shares its clock and fixes its own
 * deadline at creation as the earlier of the inherited one and its own. Cancelling sets one flag
 * on one state, and descendants discover it by walking up their parents, so a child's cancel never
 * ends its parent. One process-wide mutex and condition variable connect cancel() with
 * waitCancelled().
 */
#include "core/context.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vorn {

struct Context::State {
  std::shared_ptr<State> parent;
  std::shared_ptr<const ClockFunc> clock;
  std::optional<TimePoint> deadline;
  std::atomic<bool> cancelled = false;
};

namespace {

// Every cancellation wakes every waiter: cancellations are rare, and a
// waiter only has to look at its own chain again.
std::mutex& cancelMutex() {
  static std::mutex mu;
  return mu;
}

std::condition_variable& cancelSignal() {
  static std::condition_variable signal;
  return signal;
}

}  // namespace

TimePoint timeAfter(TimePoint t, Duration d) {
  Duration::rep sum;
  // The sum can only overflow in the direction of d, so the sign of d alone tells which end of the
  // range to return.
  if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &sum)) {
    return d > Duration::zero() ? TimePoint::max() : TimePoint::min();
  }
  return TimePoint(Duration(sum));
}

Context Context::background(ClockFunc now) {
  auto state = std::make_shared<State>();
  // An empty function would throw when called, so it is replaced here, once for the whole chain.
  state->clock = std::make_shared<const ClockFunc>(now ? std::move(now) : ClockFunc([] { return Clock::now(); }));
  return Context(std::move(state));
}

TimePoint Context::now() const { return (*state_->clock)(); }

Context Context::withTimeout(Duration timeout) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->clock = state_->clock;
  TimePoint mine = timeAfter(now(), timeout);
  auto inherited = deadline();
  // With a parent ending at 10 s and the clock at 4 s, a timeout of 3 s gives 7 s, and one of 9 s
  // gives 10 s.
  child->deadline = inherited && *inherited < mine ? *inherited : mine;
  return Context(std::move(child));
}

Context Context::withDeadline(TimePoint deadline) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->clock = state_->clock;
  auto inherited = this->deadline();
  child->deadline = inherited && *inherited < deadline ? *inherited : deadline;
  return Context(std::move(child));
}

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->clock = state_->clock;
  child->deadline = deadline();
  return Context(std::move(child));
}

void Context::cancel() const {
  {
    // The flag is atomic, yet it is set under the lock: otherwise a waiter that had just tested
    // its chain but not yet slept would miss the notification.
    std::lock_guard lock(cancelMutex());
    state_->cancelled = true;
  }
  cancelSignal().notify_all();
}

void Context::waitCancelled(Duration d, const Context* also) const {
  auto chainCancelled = [](const State* s) {
    for (; s != nullptr; s = s->parent.get()) {
      if (s->cancelled) return true;
    }
    return false;
  };
  auto cancelled = [&] {
    return chainCancelled(state_.get()) || (also != nullptr && chainCancelled(also->state_.get()));
  };
  std::unique_lock lock(cancelMutex());
  // The predicate is tested before sleeping, so a chain already cancelled returns at once.
  cancelSignal().wait_for(lock, d, cancelled);
}

std::optional<TimePoint> Context::deadline() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    // The nearest deadline is also the earliest, because a child never stores one later than it
    // inherited.
    if (s->deadline) return s->deadline;
  }
  return std::nullopt;
}

std::optional<Duration> Context::remaining() const {
  auto d = deadline();
  if (!d) return std::nullopt;
  return *d - now();
}

std::optional<Error> Context::err() const {
  // Cancellation is looked for first, so a context both cancelled and past its deadline reports
  // Canceled.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled) return Error{kCanceled, ErrorKind::Canceled};
  }
  if (auto left = remaining(); left && *left <= Duration::zero()) {
    return Error{kDeadlineExceeded, ErrorKind::DeadlineExceeded};
  }
  return std::nullopt;
}

bool Context::done() const { return err().has_value(); }

}  // namespace vorn
