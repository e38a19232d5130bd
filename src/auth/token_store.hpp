#pragma once

#include <chrono>
#include <map>
#include <string>

#include "app/config_path.hpp"
#include "core/error.hpp"

namespace vorn {

// One stored API token.
struct storedToken {
  std::string Token;

  template <class F>
  void fields(F& f) {
    f("token", Token);
  }
};

// The token file: one entry per server key ("host" or "host:port"), compared
// byte for byte. A loaded store always has a map, possibly empty.
struct authConfig {
  std::map<std::string, storedToken> Tokens;

  template <class F>
  void fields(F& f) {
    f("tokens", Tokens);
  }
};

// The server key for a server or URL named by the user: trimmed, trailing "/"
// removed; "host:port" (all digits after the ":") gives itself, as
// "https://host:port" does; another scp-like text gives its host part
// ("git@host:owner/repo" gives "host"); a text with "://" gives the URL's host
// with its port. Fails with "server is required" or "unsupported server %q".
Result<std::string> normalizeServer(std::string_view text);

// Reads the store. A missing, empty or blank file is an empty store. Fails
// with "read auth config: %w" or "parse auth config: %w"; the latter never
// quotes the file's content. Only a regular file (links followed) of at most
// 16 MiB is read; anything else fails at once, without blocking ("read auth
// config: %s is not a regular file (a FIFO)", "... is larger than 16 MiB").
Result<authConfig> loadAuthConfig(const std::string& path);

// How long a save waits for another process's lock on the store.
inline constexpr std::chrono::milliseconds kTokenStoreLockWait{30000};

// Adds or replaces one entry. The whole read-modify-write runs under an
// exclusive lock on a sibling lock file ("<path>.lock"), and the new store
// replaces the old one by rename, so concurrent saves lose no entry and an
// interrupted save leaves the old store whole. A store that cannot be read or
// parsed is never overwritten, nor is one holding a string that is not valid
// UTF-8, which a rewrite would change ("parse auth config: string at byte %d
// is not valid UTF-8; saving would change it"). A server key or token that is
// not valid UTF-8 fails with "encode auth config: %w". A lock held elsewhere
// for longer than `lockWait` fails with "lock auth config: another process
// has held the token store's lock %s for %d seconds".
Status saveAuthToken(const std::string& path, const std::string& server, const std::string& token,
                     std::chrono::milliseconds lockWait = kTokenStoreLockWait);

// Writes the whole store (file 0600 in a 0700 directory, both enforced),
// replacing the file by rename. When the path is a symbolic link, the link's
// target is the file replaced. A server key or token that is not valid UTF-8
// fails with "encode auth config: %w" before anything is written.
Status saveAuthConfig(const std::string& path, const authConfig& config);

// The token stored for the server key, or "" when there is none (also when
// the file does not exist).
Result<std::string> tokenForServer(const std::string& override, const std::string& server);

}  // namespace vorn
