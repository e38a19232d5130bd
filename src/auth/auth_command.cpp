#include "auth/auth_command.hpp"

#include "auth/token_store.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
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

Result<authTokenOutput> authTokenAction(const Context& ctx, const authTokenInput& in, const appDeps& deps) {
  TRY_ASSIGN(auto token, readToken(*deps.stdin));

  authTokenOutput out;
  if (in.Server) {
    TRY_ASSIGN(out.Server, normalizeServer(*in.Server));
    out.Source = "argument";
  } else {
    TRY_ASSIGN(auto repo, gitRepoContext(ctx, deps.getRemoteURL));
    out.Server = repo.server;
    out.Source = "git_remote";
    out.Remote = "origin";
  }

  TRY_ASSIGN(auto path, authConfigPath(deps.authPath));
  TRY(saveAuthToken(path, out.Server, token));
  out.OK = true;
  out.Path = path;
  return out;
}

}  // namespace vorn
