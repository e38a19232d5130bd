#include "pulls/selection.hpp"

#include <future>

#include "core/quote.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "app/number.hpp"

namespace vorn {

Result<std::int64_t> parsePullRequestNumberArg(std::string_view text) {
  auto number = parsePositiveNumber(text);
  if (!number) return fail("invalid pull request number " + quote(text));
  return *number;
}

Result<std::int64_t> parsePullRequestNumber(const cli::Invocation& inv, std::string_view displayName) {
  const auto& args = inv.args();
  if (args.size() != 1) return fail(std::string(displayName) + " requires exactly one pull request number");
  return parsePullRequestNumberArg(args.front());
}

Result<std::vector<pullRequestStatusPullOutput>> listPullRequestsForStatus(const Context& ctx,
                                                                           const std::string& server,
                                                                           const std::string& owner,
                                                                           const std::string& repository,
                                                                           const appDeps& deps) {
  auto url = forgejoAPIURL(server, owner, repository, "pulls");
  url.setQuery("state", "open");
  std::vector<pullRequestStatusPullOutput> pulls;
  if (auto s = doJSON(ctx, server, "GET", url.text(), deps, &pulls); !s) return std::unexpected(s.error());
  return pulls;
}

Result<pullRequestStatusPullOutput> getPullRequest(const Context& ctx, const std::string& server,
                                                   const std::string& owner, const std::string& repository,
                                                   std::int64_t number, const appDeps& deps) {
  pullRequestStatusPullOutput pull;
  auto url = pullRequestURL(server, owner, repository, number).text();
  if (auto s = doJSON(ctx, server, "GET", url, deps, &pull); !s) return std::unexpected(s.error());
  return pull;
}

appDeps withBranchQueryStarted(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  if (!inv.args().empty()) return deps;
  auto branch = std::async(std::launch::async, [ctx, query = deps.getCurrentBranch] { return query(ctx); }).share();
  appDeps started = deps;
  started.getCurrentBranch = [branch](const Context&) { return branch.get(); };
  return started;
}

Result<pullRequestStatusPullOutput> pullRequestForCommand(const Context& ctx, const cli::Invocation& inv,
                                                          const std::string& server, const std::string& owner,
                                                          const std::string& repository, const appDeps& deps,
                                                          std::string_view displayName) {
  const auto& args = inv.args();
  if (args.size() > 1) return fail(std::string(displayName) + " accepts at most one pull request number");
  if (args.size() == 1) {
    auto number = parsePullRequestNumberArg(args.front());
    if (!number) return std::unexpected(number.error());
    return getPullRequest(ctx, server, owner, repository, *number, deps);
  }

  auto branch = deps.getCurrentBranch(ctx);
  if (!branch) return std::unexpected(branch.error());
  auto open = listPullRequestsForStatus(ctx, server, owner, repository, deps);
  if (!open) return std::unexpected(open.error());
  for (const auto& pull : *open) {
    // The list entry may be stale or abridged; the fresh record is what counts.
    if (pull.Head.Ref == *branch) return getPullRequest(ctx, server, owner, repository, pull.Number, deps);
  }
  return fail("no open pull request found for branch " + quote(*branch));
}

}  // namespace vorn
