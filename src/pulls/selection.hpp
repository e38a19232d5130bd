#pragma once

#include <cstdint>
#include <optional>

#include "app/deps.hpp"
#include "forge/client.hpp"
#include "forge/pull_records.hpp"

namespace vorn {

// The input of the commands that act on one pull request: the number given,
// or none for the open pull request of the current branch.
struct pullRequestSelector {
  std::optional<std::int64_t> Number;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
  }
};

// Starts the current-branch query now, beside whatever the caller does next,
// and returns dependencies whose branch query hands over its result.
appDeps withBranchQueryStarted(const Context& ctx, const appDeps& deps);

// The pull request that `pr status`, `pr wait` and `pr logs` act on: the one
// with the given number, whatever its state; without one, the first open
// pull request whose head ref is the current branch (byte for byte), fetched
// again by number; the open pull requests are read page by page until it
// shows up, as far as the forge links further pages and kStatusListPages
// allows. Fails with "no open pull request found for branch %q", or the
// error of the branch query or a lookup, unchanged.
Result<pullRequestStatusPullOutput> pullRequestForCommand(const Context& ctx, const pullRequestSelector& selector,
                                                          const forgeClient& forge, const appDeps& deps);

}  // namespace vorn
