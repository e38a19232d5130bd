/*
 * Builds a forge URL for each lookup and has doJSON fill a local record from the answer. That
 * record is returned only after the request succeeded, so a failure hands back the error and never
 * a half-filled record. latestActionRun chains two of the others: it lists with a limit of one,
 * then fetches that run by its id, so one call can cost two requests in sequence. No state is kept
 * between calls.
 */
#include "ci/ci_lookups.hpp"

#include "forge/endpoints.hpp"
#include "forge/request.hpp"

namespace vorn {

Result<combinedCommitStatusOutput> getCombinedCommitStatus(const Context& ctx, const std::string& server,
                                                           const std::string& owner, const std::string& repository,
                                                           const appDeps& deps, const std::string& headSHA) {
  combinedCommitStatusOutput combined;
  auto url = commitStatusURL(server, owner, repository, headSHA).text();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &combined); !s) return std::unexpected(s.error());
  return combined;
}

Result<actionRunListOutput> listActionRuns(const Context& ctx, const std::string& server, const std::string& owner,
                                           const std::string& repository, std::int64_t number, const appDeps& deps,
                                           const std::string& headSHA) {
  auto url = forgejoAPIURL(server, owner, repository, "actions/runs");
  // Pull request 12 gives "refs/pull/12/head", so the list stays tied to the pull request even
  // when headSHA is empty and no head_sha is sent.
  url.setQuery("ref", "refs/pull/" + std::to_string(number) + "/head");
  if (!headSHA.empty()) url.setQuery("head_sha", headSHA);
  // One entry is enough because latestActionRun reads only the front of the list.
  url.setQuery("limit", "1");
  actionRunListOutput runs;
  if (auto s = doJSON(ctx, server, "GET", url.text(), deps, &runs); !s) return std::unexpected(s.error());
  return runs;
}

Result<actionRunOutput> getActionRun(const Context& ctx, const std::string& server, const std::string& owner,
                                     const std::string& repository, std::int64_t id, const appDeps& deps) {
  actionRunOutput run;
  auto url = actionRunURL(server, owner, repository, id).text();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &run); !s) return std::unexpected(s.error());
  return run;
}

Result<std::optional<actionRunOutput>> latestActionRun(const Context& ctx, const std::string& server,
                                                       const std::string& owner, const std::string& repository,
                                                       std::int64_t number, const appDeps& deps,
                                                       const std::string& headSHA) {
  auto list = listActionRuns(ctx, server, owner, repository, number, deps, headSHA);
  if (!list) return std::unexpected(list.error());
  // The forge decides which run comes first; the total count plays no part.
  if (!list->WorkflowRuns || list->WorkflowRuns->empty()) return std::optional<actionRunOutput>();
  actionRunOutput first = std::move(list->WorkflowRuns->front());
  // An ID of 0 counts as no id, so no second request is made for it.
  if (first.ID == 0) return std::optional<actionRunOutput>(std::move(first));
  auto run = getActionRun(ctx, server, owner, repository, first.ID, deps);
  // A failed second request fails the whole lookup; the listed record is not used as a fallback.
  if (!run) return std::unexpected(run.error());
  return std::optional<actionRunOutput>(std::move(*run));
}

}  // namespace vorn
