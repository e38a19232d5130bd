#include "core/context.hpp"

namespace vorn {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<TimePoint> deadline;
  bool cancelled = false;
};

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withTimeout(Duration timeout) const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  TimePoint mine = Clock::now() + timeout;
  auto inherited = deadline();
  child->deadline = inherited && *inherited < mine ? *inherited : mine;
  return Context(std::move(child));
}

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  child->parent = state_;
  child->deadline = deadline();
  return Context(std::move(child));
}

void Context::cancel() const { state_->cancelled = true; }

std::optional<TimePoint> Context::deadline() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline) return s->deadline;
  }
  return std::nullopt;
}

std::optional<Error> Context::err() const {
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->cancelled) return Error{kCanceled};
  }
  if (auto d = deadline(); d && Clock::now() >= *d) return Error{kDeadlineExceeded};
  return std::nullopt;
}

bool Context::done() const { return err().has_value(); }

}  // namespace vorn
