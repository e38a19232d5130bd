/*
 * Builds the endpoint URL for each operation on one repository and hands it to the request layer.
 * JSON replies are decoded into the record type named as the template argument, while diffs and
 * logs are passed on undecoded. Lookups that belong together go out through getBoth or getTogether
 * and fail as one. The methods are const and share only repo_ and deps_, so no call depends on an
 * earlier one. Finding a latest run takes two steps: actionRunsURL narrows the list, then
 * runFromList fetches the run by its id.
 */
#include "forge/client.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pagedList<issueOutput>> forgeClient::listIssues(const Context& ctx, std::string_view state,
                                                       const pageRange& pages) const {
  auto url = forgejoAPIURL(repo_, "issues");
  // The forge's own filter keeps pull requests out of the list.
  url.setQuery("type", "issues");
  // An empty state leaves the parameter out altogether, so the forge's own default decides what is
  // listed.
  if (!state.empty()) url.setQuery("state", std::string(state));
  return getPages<issueOutput>(ctx, deps_, url, pages);
}

Result<issueOutput> forgeClient::getIssue(const Context& ctx, std::int64_t number) const {
  return get<issueOutput>(ctx, issueURL(repo_, number));
}

Result<std::optional<std::vector<issueCommentOutput>>> forgeClient::listIssueComments(const Context& ctx,
                                                                                      std::int64_t number) const {
  // Starts as an empty list, so that only an explicit null leaves it absent.
  return get<std::optional<std::vector<issueCommentOutput>>>(ctx, issueCommentsURL(repo_, number),
                                                             std::vector<issueCommentOutput>());
}

Result<std::pair<issueOutput, std::optional<std::vector<issueCommentOutput>>>> forgeClient::getIssueWithComments(
    const Context& ctx, std::int64_t number) const {
  // The issue's starting value is spelled out only because the comments' value has to follow it.
  // With the default B() the comments would start as nullopt, and the result could differ from
  // that of listIssueComments.
  return getBoth<issueOutput, std::optional<std::vector<issueCommentOutput>>>(
      ctx, issueURL(repo_, number), issueCommentsURL(repo_, number), issueOutput(), std::vector<issueCommentOutput>());
}

Result<pagedList<issueOutput>> forgeClient::listPullRequests(const Context& ctx, std::string_view state,
                                                             const pageRange& pages) const {
  auto url = forgejoAPIURL(repo_, "pulls");
  if (!state.empty()) url.setQuery("state", std::string(state));
  return getPages<issueOutput>(ctx, deps_, url, pages);
}

Result<pagedList<pullRequestStatusPullOutput>> forgeClient::listPullRequestsForStatus(
    const Context& ctx, const std::function<bool(const pullRequestStatusPullOutput&)>& until) const {
  auto url = forgejoAPIURL(repo_, "pulls");
  url.setQuery("state", "open");
  // Only the cap is set; the other fields of pageRange keep their defaults. A match on the third
  // page ends the reading there.
  return getPages<pullRequestStatusPullOutput>(ctx, deps_, url, pageRange{.maxPages = kStatusListPages}, until);
}

Result<pullRequestStatusPullOutput> forgeClient::getPullRequest(const Context& ctx, std::int64_t number) const {
  return get<pullRequestStatusPullOutput>(ctx, pullRequestURL(repo_, number));
}

Result<pagedList<pullReviewOutput>> forgeClient::listPullRequestReviews(const Context& ctx, std::int64_t number,
                                                                        const pageRange& pages) const {
  return getPages<pullReviewOutput>(ctx, deps_, pullRequestReviewsURL(repo_, number), pages);
}

Result<std::vector<std::vector<pullReviewCommentOutput>>> forgeClient::listPullRequestReviewComments(
    const Context& ctx, std::int64_t number, std::span<const std::int64_t> reviewIDs) const {
  // One slot per id, sized before any callback refers to it, so out must not grow or shrink until
  // getTogether has returned. For ids {7, 9} the comments of 9 land in out[1]; an id given twice
  // is requested twice and fills two slots.
  std::vector<std::vector<pullReviewCommentOutput>> out(reviewIDs.size());
  std::vector<stageGet> gets;
  gets.reserve(reviewIDs.size());
  for (std::size_t i = 0; i < reviewIDs.size(); ++i) {
    // The index is captured by value because the callback runs after the loop has moved on.
    gets.push_back({pullRequestReviewCommentsURL(repo_, number, reviewIDs[i]),
                    [&out, i](httpResponse& reply) { return decodeReply(reply, out[i]); }});
  }
  // A failure returns here, and the lists already decoded are dropped with out.
  TRY(getTogether(ctx, deps_, gets));
  return out;
}

Result<boundedBody> forgeClient::getPullRequestDiff(const Context& ctx, std::int64_t number, std::size_t limit) const {
  return getUpTo(ctx, pullRequestDiffURL(repo_, number), deps_, limit);
}

Result<combinedCommitStatusOutput> forgeClient::getCombinedCommitStatus(const Context& ctx,
                                                                        const std::string& headSHA) const {
  return get<combinedCommitStatusOutput>(ctx, commitStatusURL(repo_, headSHA));
}

Result<std::pair<combinedCommitStatusOutput, std::optional<actionRunOutput>>>
forgeClient::getCombinedStatusAndLatestRun(const Context& ctx, std::int64_t number, const std::string& headSHA) const {
  TRY_ASSIGN(auto both, getBoth<combinedCommitStatusOutput, actionRunListOutput>(ctx, commitStatusURL(repo_, headSHA),
                                                                                 actionRunsURL(number, headSHA)));
  // This request cannot join the two above, since its id comes from the list's reply. If it fails,
  // the status already read is lost too.
  TRY_ASSIGN(auto run, runFromList(ctx, std::move(both.second)));
  return std::pair(std::move(both.first), std::move(run));
}

endpointURL forgeClient::actionRunsURL(std::int64_t number, const std::string& headSHA) const {
  auto url = forgejoAPIURL(repo_, "actions/runs");
  url.setQuery("ref", "refs/pull/" + std::to_string(number) + "/head");
  // Without a commit id only the ref narrows the query, so nothing ties the run to a particular
  // commit.
  if (!headSHA.empty()) url.setQuery("head_sha", headSHA);
  // One entry is enough, as runFromList looks only at the front of the list.
  url.setQuery("limit", "1");
  return url;
}

Result<actionRunListOutput> forgeClient::listActionRuns(const Context& ctx, std::int64_t number,
                                                        const std::string& headSHA) const {
  return get<actionRunListOutput>(ctx, actionRunsURL(number, headSHA));
}

Result<actionRunOutput> forgeClient::getActionRun(const Context& ctx, std::int64_t id) const {
  return get<actionRunOutput>(ctx, actionRunURL(repo_, id));
}

Result<std::optional<actionRunOutput>> forgeClient::latestActionRun(const Context& ctx, std::int64_t number,
                                                                    const std::string& headSHA) const {
  TRY_ASSIGN(auto list, listActionRuns(ctx, number, headSHA));
  return runFromList(ctx, std::move(list));
}

// Takes the list by value so that its first entry can be moved out. A null list and an empty one
// both give nullopt, which is a success and not an error.
Result<std::optional<actionRunOutput>> forgeClient::runFromList(const Context& ctx, actionRunListOutput list) const {
  // The forge decides which run comes first; the total count plays no part.
  if (!list.WorkflowRuns || list.WorkflowRuns->empty()) return std::optional<actionRunOutput>();
  actionRunOutput first = std::move(list.WorkflowRuns->front());
  // An id of 0 counts as none: there is nothing to fetch by, so the listed entry is itself the
  // answer.
  if (first.ID == 0) return std::optional<actionRunOutput>(std::move(first));
  // A failed fetch is returned as an error; the listed entry is not used in its place.
  TRY_ASSIGN(auto run, getActionRun(ctx, first.ID));
  return std::optional<actionRunOutput>(std::move(run));
}

Result<std::string> forgeClient::getActionRunLogs(const Context& ctx, std::int64_t runID) const {
  return getBytes(ctx, actionRunLogsURL(repo_, runID), deps_);
}

// Unlike getActionRunLogs, this does not return the archive as one string. Nothing here takes back
// what the sink received before a failure.
Status forgeClient::downloadActionRunLogs(const Context& ctx, std::int64_t runID, Writer& sink) const {
  return getInto(ctx, actionRunLogsURL(repo_, runID), deps_, sink);
}

}  // namespace vorn
