#include "auth/auth_command.hpp"

#include "auth/token_store.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "git/remote.hpp"

namespace vorn {

namespace {

// Tokens are a few dozen bytes; what is far longer is no token, and the
// store is a small file.
constexpr std::size_t kMaxTokenBytes = 4096;

// The most read from standard input for a token, white space included: a
// stream without end (a device, a runaway pipe) is not read to its end.
constexpr std::size_t kMaxTokenInput = std::size_t{64} * 1024;

}  // namespace

Result<std::string> readToken(Reader& in) {
  auto text = in.readUpTo(kMaxTokenInput);
  if (!text) return wrap("read token from stdin", text.error());
  const std::string tooLong = "token is longer than " + std::to_string(kMaxTokenBytes) + " bytes";
  if (text->size() > kMaxTokenInput) return fail(tooLong);
  auto token = trimSpace(*text);
  if (token.empty()) return fail("token is required on stdin");
  if (token.size() > kMaxTokenBytes) return fail(tooLong);
  // It goes into an HTTP header line: a line break or NUL would end it.
  if (token.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return fail("token holds a CR, LF or NUL byte");
  }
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
