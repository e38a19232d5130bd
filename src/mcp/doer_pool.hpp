#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/http.hpp"

namespace vorn::mcp {

// An HTTP client for calls that run side by side: each request borrows an
// idle client (the one used last, so that calls that do not overlap keep
// using one connection per forge) or makes a new one, and gives it back
// once its reply is read.
class doerPool final : public httpDoer {
 public:
  explicit doerPool(std::function<std::shared_ptr<httpDoer>()> make) : make_(std::move(make)) {}

  Result<httpResponse> Do(const httpRequest& request) override {
    std::shared_ptr<httpDoer> doer = borrow();
    auto reply = doer->Do(request);
    giveBack(std::move(doer));
    return reply;
  }

  // A batch stays on one client, so that its requests share a connection.
  void doTogether(std::span<const httpRequest> requests, const httpDeliver& deliver) override {
    std::shared_ptr<httpDoer> doer = borrow();
    doer->doTogether(requests, deliver);
    giveBack(std::move(doer));
  }

 private:
  std::shared_ptr<httpDoer> borrow() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto doer = std::move(idle_.back());
        idle_.pop_back();
        return doer;
      }
    }
    return make_();
  }

  void giveBack(std::shared_ptr<httpDoer> doer) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(doer));
  }

  std::function<std::shared_ptr<httpDoer>()> make_;
  std::mutex mu_;
  std::vector<std::shared_ptr<httpDoer>> idle_;  // the last one given back is borrowed first
};

}  // namespace vorn::mcp
