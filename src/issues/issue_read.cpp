#include "issues/issue_read.hpp"

#include "core/quote.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "issues/number.hpp"

namespace vorn {

Result<std::vector<issueOutput>> listIssues(const Context& ctx, const std::string& server, const std::string& owner,
                                            const std::string& repository, const appDeps& deps) {
  auto url = forgejoAPIURL(server, owner, repository, "issues");
  // The forge's own filter keeps pull requests out of the list.
  url.setQuery("type", "issues");
  std::vector<issueOutput> issues;
  if (auto s = doJSON(ctx, server, "GET", url.String(), deps, &issues); !s) return std::unexpected(s.error());
  return issues;
}

Result<issueOutput> getIssue(const Context& ctx, const std::string& server, const std::string& owner,
                             const std::string& repository, std::int64_t number, const appDeps& deps) {
  issueOutput issue;
  auto url = issueURL(server, owner, repository, number).String();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &issue); !s) return std::unexpected(s.error());
  return issue;
}

Result<std::optional<std::vector<issueCommentOutput>>> listIssueComments(const Context& ctx, const std::string& server,
                                                                         const std::string& owner,
                                                                         const std::string& repository,
                                                                         std::int64_t number, const appDeps& deps) {
  // Starts as an empty list, so that only an explicit null leaves it absent.
  std::optional<std::vector<issueCommentOutput>> comments{std::in_place};
  auto url = issueCommentsURL(server, owner, repository, number).String();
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

Status issueListAction(const Context& ctx, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto issues = listIssues(ctx, repo->server, repo->owner, repo->repository, deps);
  if (!issues) return writeFailure(deps, issues.error());

  issueListOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Issues = std::move(*issues);
  return writeJSON(*deps.stdout, out);
}

Status issueShowAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto number = parseIssueNumber(inv);
  if (!number) return writeFailure(deps, number.error());
  auto issue = getIssue(ctx, repo->server, repo->owner, repo->repository, *number, deps);
  if (!issue) return writeFailure(deps, issue.error());
  // Comments are asked for only once the issue itself was found.
  auto comments = listIssueComments(ctx, repo->server, repo->owner, repo->repository, *number, deps);
  if (!comments) return writeFailure(deps, comments.error());

  issueShowOutput out;
  out.Envelope = successEnvelope(*repo);
  out.Issue = std::move(*issue);
  out.Comments = std::move(*comments);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
