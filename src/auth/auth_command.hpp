#pragma once

#include <optional>
#include <string>

#include "app/deps.hpp"

namespace vorn {

// The document of `auth token`. It never holds the token. A failure prints
// the common failure envelope, whose two keys this record would print alike.
struct authTokenOutput {
  bool OK = false;
  std::string Server;
  std::string Source;  // "argument" or "git_remote"
  std::string Remote;  // "origin" when the server came from git
  std::string Path;

  template <class F>
  void fields(F& f) {
    f("ok", OK);
    f.omitEmpty("server", Server);
    f.omitEmpty("source", Source);
    f.omitEmpty("remote", Remote);
    f.omitEmpty("path", Path);
  }
};

// The input of `auth token`: the server argument, if given.
struct authTokenInput {
  std::optional<std::string> Server;

  template <class F>
  void fields(F& f) {
    f.positional(Server);
  }
};

// The token read from `in` to its end, without surrounding white space.
// Fails with "read token from stdin: %w", "token is required on stdin" or,
// for bytes that are not UTF-8 (the store could not keep them as they are),
// "token is not valid UTF-8"; one longer than 4096 bytes fails with "token is
// longer than 4096 bytes" (so does input past 64 KiB, which is not read
// further), and one holding CR, LF or NUL inside with "token holds a CR, LF or
// NUL byte".
Result<std::string> readToken(Reader& in);

// `vorn auth token [server]`: stores the token from stdin for the named
// server, or for the server of the origin remote. Standard input is read,
// and tested for emptiness, before the server is looked at.
Result<authTokenOutput> authTokenAction(const Context& ctx, const authTokenInput& in, const appDeps& deps);

}  // namespace vorn
