#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/deps.hpp"
#include "app/repo_context.hpp"
#include "core/try.hpp"
#include "forge/ci_records.hpp"
#include "forge/endpoints.hpp"
#include "forge/issue_records.hpp"
#include "forge/pages.hpp"
#include "forge/pull_records.hpp"
#include "forge/request.hpp"
#include "forge/review_records.hpp"
#include "forge/stage.hpp"

namespace vorn {

// How many pages of open pull requests selection reads at most.
inline constexpr std::int64_t kStatusListPages = 50;

// The forge of one repository: every request a command makes, as typed
// operations on the repository that the run resolved. Made once per run from
// the repository context and the dependencies (which must outlive it); each
// operation is one request through the request layer (the token store is
// read for each), and its errors are the request layer's, unchanged.
class forgeClient {
 public:
  forgeClient(repoContext repo, const appDeps& deps) : repo_(std::move(repo)), deps_(deps) {}

  const repoContext& repo() const { return repo_; }

  // GET issues?type=issues (with state=<state> when the state is not empty),
  // pull requests left out by the forge: the pages that `pages` names.
  Result<pagedList<issueOutput>> listIssues(const Context& ctx, std::string_view state, const pageRange& pages) const;
  // GET issues/{number}.
  Result<issueOutput> getIssue(const Context& ctx, std::int64_t number) const;
  // GET issues/{number}/comments; null when the forge answered null.
  Result<std::optional<std::vector<issueCommentOutput>>> listIssueComments(const Context& ctx,
                                                                           std::int64_t number) const;
  // The issue and its comments, asked for together: what getIssue and then
  // listIssueComments would return, and the first error of the two in that
  // order (the comments' reply is not read when the issue failed).
  Result<std::pair<issueOutput, std::optional<std::vector<issueCommentOutput>>>> getIssueWithComments(
      const Context& ctx, std::int64_t number) const;

  // GET pulls, with state=<state> when the state is not empty: the pages
  // that `pages` names.
  Result<pagedList<issueOutput>> listPullRequests(const Context& ctx, std::string_view state,
                                                  const pageRange& pages) const;
  // GET pulls?state=open, then page=2, 3, ... of the same query while the
  // forge links a next page, until a page holds a pull request for which
  // `until` is true or kStatusListPages pages were read: the open pull
  // requests as selection reads them.
  Result<pagedList<pullRequestStatusPullOutput>> listPullRequestsForStatus(
      const Context& ctx, const std::function<bool(const pullRequestStatusPullOutput&)>& until) const;
  // GET pulls/{number}.
  Result<pullRequestStatusPullOutput> getPullRequest(const Context& ctx, std::int64_t number) const;
  // GET pulls/{number}/reviews: the pages that `pages` names.
  Result<pagedList<pullReviewOutput>> listPullRequestReviews(const Context& ctx, std::int64_t number,
                                                             const pageRange& pages) const;
  // GET pulls/{number}/reviews/{id}/comments for each of `reviewIDs`, all
  // asked for together (getTogether): the line comments of each review in
  // the order given, or the first failure in that order. No request for no
  // ids; a comment list the forge answers null is empty.
  Result<std::vector<std::vector<pullReviewCommentOutput>>> listPullRequestReviewComments(
      const Context& ctx, std::int64_t number, std::span<const std::int64_t> reviewIDs) const;
  // GET pulls/{number}.diff: the diff's text up to `limit` bytes (getUpTo).
  Result<boundedBody> getPullRequestDiff(const Context& ctx, std::int64_t number, std::size_t limit) const;

  // GET commits/{sha}/status: the combined status of a commit. A commit
  // without statuses answers state "" and statuses null.
  Result<combinedCommitStatusOutput> getCombinedCommitStatus(const Context& ctx, const std::string& headSHA) const;
  // GET actions/runs?head_sha={sha}&limit=1&ref=refs/pull/{number}/head
  // (head_sha only when the commit id is known): the runs and the forge's count.
  Result<actionRunListOutput> listActionRuns(const Context& ctx, std::int64_t number, const std::string& headSHA) const;
  // GET actions/runs/{id}.
  Result<actionRunOutput> getActionRun(const Context& ctx, std::int64_t id) const;
  // The latest run of a pull request's head: the first run that the forge
  // lists, fetched again by its id (as listed when it has no id); nullopt
  // when the forge lists none.
  Result<std::optional<actionRunOutput>> latestActionRun(const Context& ctx, std::int64_t number,
                                                         const std::string& headSHA) const;
  // The combined status and the latest run of a pull request's head, the
  // status and the run list asked for together: what getCombinedCommitStatus
  // and then latestActionRun would return, and the first error in that order.
  Result<std::pair<combinedCommitStatusOutput, std::optional<actionRunOutput>>> getCombinedStatusAndLatestRun(
      const Context& ctx, std::int64_t number, const std::string& headSHA) const;
  // GET actions/runs/{id}/logs: the run's log archive as the forge sent it.
  Result<std::string> getActionRunLogs(const Context& ctx, std::int64_t runID) const;
  // The same archive written to `sink` as it arrives.
  Status downloadActionRunLogs(const Context& ctx, std::int64_t runID, Writer& sink) const;

  // Sends `payload` as compact JSON with `method` to `url` and decodes the
  // reply into `reply` (nothing is decoded for kNoReply).
  template <class Payload, class Reply>
  Status send(const Context& ctx, const std::string& method, const endpointURL& url, const Payload& payload,
              Reply* reply) const {
    return sendJSON(ctx, method, url, deps_, payload, reply);
  }

 private:
  template <class T>
  Result<T> get(const Context& ctx, const endpointURL& url, T value = T()) const {
    TRY(doJSON(ctx, "GET", url, deps_, &value));
    return value;
  }

  // Two GETs of one stage, sent together (getTogether): both records, or
  // the first failure in the order given.
  template <class A, class B>
  Result<std::pair<A, B>> getBoth(const Context& ctx, const endpointURL& first, const endpointURL& second, A a = A(),
                                  B b = B()) const {
    std::pair<A, B> out(std::move(a), std::move(b));
    const stageGet gets[] = {
        {first, [&](httpResponse& reply) { return decodeReply(reply, out.first); }},
        {second, [&](httpResponse& reply) { return decodeReply(reply, out.second); }},
    };
    TRY(getTogether(ctx, deps_, gets));
    return out;
  }

  endpointURL actionRunsURL(std::int64_t number, const std::string& headSHA) const;
  Result<std::optional<actionRunOutput>> runFromList(const Context& ctx, actionRunListOutput list) const;

  repoContext repo_;
  const appDeps& deps_;
};

}  // namespace vorn
