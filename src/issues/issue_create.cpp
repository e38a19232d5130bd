#include "issues/issue_create.hpp"

#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "app/body_sources.hpp"
#include "app/dry_run.hpp"

namespace vorn {

Result<issueCreateOption> issueCreatePayload(const cli::Invocation& inv, const appDeps& deps) {
  if (!inv.args().empty()) return fail("issue create does not accept positional arguments");
  std::string title(trimSpace(inv.string("title")));
  if (title.empty()) return fail("--title is required");
  auto body = commandBody(inv, deps);
  if (!body) return std::unexpected(body.error());
  return issueCreateOption{std::move(title), std::move(*body)};
}

actionResult issueCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  auto payload = issueCreatePayload(inv, deps);
  if (!payload) return std::unexpected(payload.error());
  auto url = forgejoAPIURL(repo->server, repo->owner, repo->repository, "issues").text();
  if (inv.boolean("dry-run")) return dryRun(*repo, "POST", url, *payload);

  issueCreateOutput out;
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, *payload, &out.Issue); !s) {
    return std::unexpected(s.error());
  }
  out.Envelope = successEnvelope(*repo);
  return out;
}

}  // namespace vorn
