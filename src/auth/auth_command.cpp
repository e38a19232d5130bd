#include "auth/auth_command.hpp"

#include "auth/token_store.hpp"
#include "core/text.hpp"
#include "git/remote.hpp"

namespace vorn {

Result<std::string> readToken(Reader& in) {
  auto text = in.readAll();
  if (!text) return wrap("read token from stdin", text.error());
  auto token = trimSpace(*text);
  if (token.empty()) return fail("token is required on stdin");
  if (!validUTF8(token)) return fail("token is not valid UTF-8");
  return std::string(token);
}

actionResult authTokenAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps) {
  const auto& args = inv.args();
  if (args.size() > 1) return fail("auth token accepts at most one server argument");

  // Standard input is always read, and tested for emptiness, before the
  // server is looked at.
  auto token = readToken(*deps.stdin);
  if (!token) return std::unexpected(token.error());

  authTokenOutput out;
  if (args.size() == 1) {
    auto server = normalizeServer(args[0]);
    if (!server) return std::unexpected(server.error());
    out.Server = *server;
    out.Source = "argument";
  } else {
    auto repo = gitRepoContext(ctx, deps.getRemoteURL);
    if (!repo) return std::unexpected(repo.error());
    out.Server = repo->server;
    out.Source = "git_remote";
    out.Remote = "origin";
  }

  auto path = authConfigPath(deps.authPath);
  if (!path) return std::unexpected(path.error());
  if (auto saved = saveAuthToken(*path, out.Server, *token); !saved) return std::unexpected(saved.error());

  out.OK = true;
  out.Path = *path;
  return out;
}

}  // namespace vorn
