#pragma once

#include <optional>

#include "app/deps.hpp"
#include "forge/ci_records.hpp"
#include "forge/client.hpp"
#include "forge/pull_records.hpp"
#include "pulls/selection.hpp"

namespace vorn {

// Which CI lookups follow the selection of the pull request.
enum class ciLookups {
  StatusAndRun,  // the combined commit status, then the latest run (`pr status`, each poll of `pr wait`)
  RunOnly,       // the latest run alone (`pr logs`)
};

// A selected pull request and what the forge knows of its head's CI.
struct pullRequestCI {
  pullRequestStatusPullOutput Pull;
  combinedCommitStatusOutput Combined;  // empty under ciLookups::RunOnly
  std::optional<actionRunOutput> Run;   // nullopt when the forge lists no run
};

// The lookups shared by `pr status`, `pr wait` and `pr logs`, in this order:
// the selection, the refusal of an empty head commit ("pull request head sha
// is empty") before any CI lookup, the combined status when asked for, the
// latest run (the status and the run list are asked for together, and the
// first error in that order is the one returned). All run under `ctx`;
// errors are those of the steps, unchanged.
Result<pullRequestCI> lookupPullRequestCI(const Context& ctx, const pullRequestSelector& selector,
                                          const forgeClient& forge, const appDeps& deps, ciLookups lookups);

}  // namespace vorn
