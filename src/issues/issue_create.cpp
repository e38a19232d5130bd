#include "issues/issue_create.hpp"

#include "core/text.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"
#include "git/remote.hpp"
#include "issues/body_sources.hpp"
#include "issues/dry_run.hpp"

namespace vorn {

Result<issueCreateOption> issueCreatePayload(const cli::Invocation& inv, const appDeps& deps) {
  if (!inv.args().empty()) return fail("issue create does not accept positional arguments");
  std::string title(trimSpace(inv.string("title")));
  if (title.empty()) return fail("--title is required");
  auto body = commandBody(inv, deps);
  if (!body) return std::unexpected(body.error());
  return issueCreateOption{std::move(title), std::move(*body)};
}

Status issueCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  auto payload = issueCreatePayload(inv, deps);
  if (!payload) return writeFailure(deps, payload.error());
  auto url = forgejoAPIURL(repo->server, repo->owner, repo->repository, "issues").String();
  if (inv.boolean("dry-run")) return writeDryRun(deps, *repo, "POST", url, *payload);

  issueCreateOutput out;
  if (auto s = sendJSON(ctx, repo->server, "POST", url, deps, *payload, &out.Issue); !s) {
    return writeFailure(deps, s.error());
  }
  out.Envelope = successEnvelope(*repo);
  return writeJSON(*deps.stdout, out);
}

}  // namespace vorn
