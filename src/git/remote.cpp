#include "git/remote.hpp"

#include <re2/re2.h>

#include <cstddef>
#include <utility>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "core/url.hpp"

namespace vorn {

namespace {

// Compiled on first use: commands that never read a remote never pay for it.
// Matched byte by byte, so that a byte that is not valid UTF-8 counts as one
// character like any other; the pattern's classes exclude only ASCII bytes,
// so valid UTF-8 text reads the same either way.
const RE2& scpPattern() {
  static const RE2 pattern("^(?:[^@]+@)?([^:]+):/?(.+)$", [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
  }());
  return pattern;
}

std::unexpected<Error> unsupported(std::string_view text) {
  // A remote may carry a password ("https://user:pw@host/..."); messages
  // show it masked, as git does.
  return fail("unsupported git remote URL " + quote(redactURL(text)));
}

}  // namespace

std::optional<scpRemoteParts> splitSCPRemote(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  re2::StringPiece host;
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), scpPattern(), &host)) return std::nullopt;
  const auto colon = static_cast<std::size_t>(host.data() - text.data()) + host.size();
  return scpRemoteParts{std::string(host.data(), host.size()), std::string(text.substr(colon + 1))};
}

std::optional<std::string> scpRemoteHost(std::string_view text) {
  auto parts = splitSCPRemote(text);
  if (!parts) return std::nullopt;
  return std::move(parts->host);
}

bool isSCPRemoteURL(std::string_view text) { return scpRemoteHost(text).has_value(); }

Result<repoContext> parseSCPRemoteURL(std::string_view text) {
  std::string host, path;
  if (!RE2::FullMatch(re2::StringPiece(text.data(), text.size()), scpPattern(), &host, &path)) {
    return unsupported(text);
  }
  // The host becomes the host of every endpoint URL: one that a host name
  // cannot be ("git@a@b:o/r" gives "a@b", which would send to b) is refused.
  if (auto trimmed = trimSpace(host); !trimmed.empty() && !checkHostName(trimmed)) return unsupported(text);
  return repoContextFromPath(host, path, text);
}

Result<repoContext> repoContextFromPath(std::string_view host, std::string_view path, std::string_view whole) {
  host = trimSpace(host);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto segments = split(path, "/");
  if (host.empty() || segments.size() != 2 || segments[0].empty() || segments[1].empty()) {
    return unsupported(whole);
  }
  repoContext repo{std::string(host), segments[0], segments[1]};
  if (repo.repository.ends_with(".git")) repo.repository.resize(repo.repository.size() - 4);
  return repo;
}

Result<repoContext> parseRemoteURL(std::string_view text) {
  text = trimSpace(text);
  if (text.empty()) return fail("git remote URL is empty");
  if (isSCPRemoteURL(text)) return parseSCPRemoteURL(text);
  auto url = parseURL(text);
  if (!url || url->host.empty()) return unsupported(text);
  return repoContextFromPath(url->host, url->path, text);
}

Result<repoContext> gitRepoContext(const Context& ctx, const remoteURLQuery& getRemoteURL) {
  TRY_ASSIGN(auto url, getRemoteURL(ctx, "origin"));
  return parseRemoteURL(url);
}

}  // namespace vorn
