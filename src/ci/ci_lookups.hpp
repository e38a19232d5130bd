#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/deps.hpp"
#include "ci/ci_records.hpp"

namespace vorn {

// The four CI lookups. Each is one or two GETs through doJSON; their errors
// are the request layer's, unchanged.

// GET commits/{sha}/status: the combined status of a commit. A commit
// without statuses answers state "" and statuses null.
Result<combinedCommitStatusOutput> getCombinedCommitStatus(const Context& ctx, const std::string& server,
                                                           const std::string& owner, const std::string& repository,
                                                           const appDeps& deps, const std::string& headSHA);

// GET actions/runs?head_sha={sha}&limit=1&ref=refs/pull/{number}/head
// (head_sha only when the commit id is known): the runs and the forge's count.
Result<actionRunListOutput> listActionRuns(const Context& ctx, const std::string& server, const std::string& owner,
                                           const std::string& repository, std::int64_t number, const appDeps& deps,
                                           const std::string& headSHA);

// GET actions/runs/{id}: one run.
Result<actionRunOutput> getActionRun(const Context& ctx, const std::string& server, const std::string& owner,
                                     const std::string& repository, std::int64_t id, const appDeps& deps);

// The latest run of a pull request's head: the first run that the forge
// lists, fetched again by its id (as listed when it has no id); nullopt when
// the forge lists none. An error of either request is the error.
Result<std::optional<actionRunOutput>> latestActionRun(const Context& ctx, const std::string& server,
                                                       const std::string& owner, const std::string& repository,
                                                       std::int64_t number, const appDeps& deps,
                                                       const std::string& headSHA);

}  // namespace vorn
