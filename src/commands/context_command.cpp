#include "commands/context_command.hpp"

#include "app/envelope.hpp"
#include "git/remote.hpp"

namespace vorn {

actionResult contextAction(const Context& ctx, const cli::Invocation&, const appDeps& deps) {
  auto repo = gitRepoContext(ctx, deps.getRemoteURL);
  if (!repo) return std::unexpected(repo.error());
  return successEnvelope(*repo);
}

}  // namespace vorn
