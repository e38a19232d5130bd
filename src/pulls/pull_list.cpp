#include "pulls/pull_list.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"

namespace vorn {

Result<std::string> pullRequestListStatus(const cli::Invocation& inv) {
  std::string status(trimSpace(inv.string("status")));
  if (status.empty() || status == "open" || status == "closed" || status == "all") return status;
  return fail("unsupported pull request status " + quote(status));
}

Result<std::vector<issueOutput>> listPullRequests(const Context& ctx, const std::string& server,
                                                  const std::string& owner, const std::string& repository,
                                                  const appDeps& deps, const std::string& state) {
  auto url = forgejoAPIURL(server, owner, repository, "pulls");
  if (!state.empty()) url.setQuery("state", state);
  std::vector<issueOutput> pulls;
  if (auto s = doJSON(ctx, server, "GET", url.String(), deps, &pulls); !s) return std::unexpected(s.error());
  return pulls;
}

Status pullRequestListAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto state = pullRequestListStatus(inv);
  if (!state) return writeFailure(deps, state.error());
  auto pulls = listPullRequests(ctx, repo->server, repo->owner, repo->repository, deps, *state);
  if (!pulls) return writeFailure(deps, pulls.error());

  pullRequestListOutput out;
  out.Envelope = successEnvelope(*repo);
  out.PullRequests = std::move(*pulls);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
