/*
 * Resolves the repository context, then writes one envelope; the returned status is that of the
 * writing helper.
 */
#include "git/context_command.hpp"

#include "git/remote.hpp"

namespace vorn {

Status contextAction(const Context& ctx, const cli::Invocation&, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps);
  if (!repo) return writeFailure(deps, repo.error());
  return writeJSON(*deps.stdout, successEnvelope(*repo));
}

}  // namespace vorn
