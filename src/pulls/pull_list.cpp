#include "pulls/pull_list.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"

namespace vorn {

Result<std::string> pullRequestListStatus(const cli::Invocation& inv) {
  std::string status(trimSpace(inv.string("status")));
  if (status.empty()) return status;
  for (auto known : kPullRequestStates) {
    if (status == known) return status;
  }
  return fail("unsupported pull request status " + quote(status));
}

Result<std::vector<issueOutput>> listPullRequests(const Context& ctx, const std::string& server,
                                                  const std::string& owner, const std::string& repository,
                                                  const appDeps& deps, const std::string& state) {
  auto url = forgejoAPIURL(server, owner, repository, "pulls");
  if (!state.empty()) url.setQuery("state", state);
  std::vector<issueOutput> pulls;
  if (auto s = doJSON(ctx, server, "GET", url.text(), deps, &pulls); !s) return std::unexpected(s.error());
  return pulls;
}

actionResult pullRequestListAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto state = pullRequestListStatus(inv);
  if (!state) return std::unexpected(state.error());
  auto pulls = listPullRequests(ctx, repo->server, repo->owner, repo->repository, deps, *state);
  if (!pulls) return std::unexpected(pulls.error());

  pullRequestListOutput out;
  out.Envelope = successEnvelope(*repo);
  out.PullRequests = std::move(*pulls);
  return out;
}

}  // namespace vorn
