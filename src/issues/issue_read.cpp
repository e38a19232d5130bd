#include "issues/issue_read.hpp"

#include "core/quote.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "app/number.hpp"

namespace vorn {

Result<std::vector<issueOutput>> listIssues(const Context& ctx, const std::string& server, const std::string& owner,
                                            const std::string& repository, const appDeps& deps) {
  auto url = forgejoAPIURL(server, owner, repository, "issues");
  // The forge's own filter keeps pull requests out of the list.
  url.setQuery("type", "issues");
  std::vector<issueOutput> issues;
  if (auto s = doJSON(ctx, server, "GET", url.text(), deps, &issues); !s) return std::unexpected(s.error());
  return issues;
}

Result<issueOutput> getIssue(const Context& ctx, const std::string& server, const std::string& owner,
                             const std::string& repository, std::int64_t number, const appDeps& deps) {
  issueOutput issue;
  auto url = issueURL(server, owner, repository, number).text();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &issue); !s) return std::unexpected(s.error());
  return issue;
}

Result<std::optional<std::vector<issueCommentOutput>>> listIssueComments(const Context& ctx, const std::string& server,
                                                                         const std::string& owner,
                                                                         const std::string& repository,
                                                                         std::int64_t number, const appDeps& deps) {
  // Starts as an empty list, so that only an explicit null leaves it absent.
  std::optional<std::vector<issueCommentOutput>> comments{std::in_place};
  auto url = issueCommentsURL(server, owner, repository, number).text();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &comments); !s) return std::unexpected(s.error());
  return comments;
}

Result<std::int64_t> parseIssueNumber(const cli::Invocation& inv) {
  const auto& args = inv.args();
  if (args.size() != 1) return fail("issue show requires exactly one issue number");
  auto number = parsePositiveNumber(args.front());
  if (!number) return fail("invalid issue number " + quote(args.front()));
  return *number;
}

actionResult issueListAction(const Context& ctx, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto issues = listIssues(ctx, repo->server, repo->owner, repo->repository, deps);
  if (!issues) return std::unexpected(issues.error());

  issueListOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Issues = std::move(*issues);
  return out;
}

actionResult issueShowAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto number = parseIssueNumber(inv);
  if (!number) return std::unexpected(number.error());
  auto issue = getIssue(ctx, repo->server, repo->owner, repo->repository, *number, deps);
  if (!issue) return std::unexpected(issue.error());
  // Comments are asked for only once the issue itself was found.
  auto comments = listIssueComments(ctx, repo->server, repo->owner, repo->repository, *number, deps);
  if (!comments) return std::unexpected(comments.error());

  issueShowOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Issue = std::move(*issue);
  out.Comments = std::move(*comments);
  return out;
}

}  // namespace vorn
