// Remote URL parsing and server normalisation: the origin remote that git
// reports and the server argument of `auth token`, plus the resolution of a
// redirect's Location against a request URL. The whole input is the text.
//
// Properties: a context always has a host and an owner, and owner and
// repository are single path segments; a host read from a URL holds only what an
// authority may hold, so it can carry no "/", "@", NUL or blank into the
// requests built on it; a URL remote and the same URL given to `auth token`
// name the same server key, and so do "host:port" and "https://host:port"; a resolved Location holds no byte that a
// request line cannot carry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "auth/token_store.hpp"
#include "core/text.hpp"
#include "core/url.hpp"
#include "fuzz_support.hpp"
#include "git/remote.hpp"

namespace {

using vorn::fuzz::require;
using vorn::fuzz::violated;

// Printable ASCII that no host may hold: the delimiters around an
// authority, and what RFC 3986 leaves out of it entirely.
constexpr std::string_view kNotInHost = "/?#@\\\"<>^`{|} ";

void checkHostFromURL(const std::string& host, std::string_view input) {
  require(!host.empty(), "a URL's host is not empty", input);
  for (unsigned char c : host) {
    if (c <= 0x20 || c == 0x7F || kNotInHost.find(static_cast<char>(c)) != std::string_view::npos) {
      violated("a URL's host holds only authority characters", std::string(input) + " -> " + host);
    }
  }
  require(vorn::fuzz::isValidUTF8(host), "a URL's host is UTF-8", host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Which texts each reads as a URL rather than as an scp-like remote: the
  // server argument loses its trailing "/" first.
  const std::string_view trimmed = vorn::trimSpace(text);
  const bool isURL = trimmed.find("://") != std::string_view::npos;
  std::string_view serverText = trimmed;
  while (serverText.ends_with('/')) serverText.remove_suffix(1);
  const bool isServerURL = serverText.find("://") != std::string_view::npos;

  auto remote = vorn::parseRemoteURL(text);
  if (remote) {
    require(!remote->server.empty(), "a remote names a server", text);
    // The repository is the second segment less one ".git", checked for
    // emptiness before that: "owner/.git" names an empty repository.
    require(!remote->owner.empty() && remote->owner.find('/') == std::string::npos &&
                remote->repository.find('/') == std::string::npos,
            "owner and repository are single segments", text);
    if (isURL) checkHostFromURL(remote->server, text);
  } else {
    const auto& m = remote.error().message;
    require(m == "git remote URL is empty" || m.starts_with("unsupported git remote URL \""),
            "a remote fails with one of its two errors", m);
  }

  auto server = vorn::normalizeServer(text);
  if (server) {
    require(!server->empty(), "a server key is not empty", text);
    if (isServerURL) checkHostFromURL(*server, text);
  } else {
    const auto& m = server.error().message;
    require(m == "server is required" || m.starts_with("unsupported server \""),
            "a server fails with one of its two errors", m);
  }
  // "host:port" is the server that "https://host:port" names.
  if (server && !isServerURL && serverText.find('@') == std::string_view::npos) {
    const auto colon = serverText.find(':');
    const auto port = colon == std::string_view::npos ? std::string_view() : serverText.substr(colon + 1);
    if (!port.empty() && std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
      auto viaURL = vorn::normalizeServer("https://" + std::string(serverText));
      if (!viaURL || *viaURL != *server) {
        violated("host:port and https://host:port agree",
                 std::string(text) + " -> " + *server + " / " + (viaURL ? *viaURL : viaURL.error().message));
      }
    }
  }
  // The token `auth token <url>` stores must be the one a remote with that
  // URL looks up.
  if (remote && isURL && isServerURL) {
    if (!server || *server != remote->server) {
      violated("a URL remote and the same server argument agree",
               std::string(text) + " -> " + remote->server + " / " + (server ? *server : server.error().message));
    }
  }

  const std::string location =
      vorn::resolveReference("https://forge.example/api/v1/repos/owner/repo/actions/runs/7/logs", text);
  for (unsigned char c : location) {
    require(c > 0x20 && c < 0x7F && c != '#', "a resolved Location is printable ASCII without a fragment", location);
  }
  return 0;
}
