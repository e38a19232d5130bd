#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/repo_context.hpp"
#include "core/context.hpp"
#include "core/error.hpp"

namespace vorn {

// Reads the URL of a git remote (context, remote name): gitRemoteURL, or a
// test's stand-in.
using remoteURLQuery = std::function<Result<std::string>(const Context&, const std::string&)>;

// The repository context of the working copy: the URL of "origin" from the
// query (its error unchanged), then parseRemoteURL.
Result<repoContext> gitRepoContext(const Context& ctx, const remoteURLQuery& getRemoteURL);

// Reads a remote URL: scp-like ("git@host:owner/repo.git") or a URL with a
// host; exactly two path segments. Fails with "git remote URL is empty" or
// "unsupported git remote URL %q".
Result<repoContext> parseRemoteURL(std::string_view text);

// True when the text holds no "://" and matches the scp-like remote pattern
// ^(?:[^@]+@)?([^:]+):/?(.+)$ as a whole.
bool isSCPRemoteURL(std::string_view text);

// The host part (group 1) of an scp-like remote, when the text is one.
std::optional<std::string> scpRemoteHost(std::string_view text);

// An scp-like remote read by the pattern: its host (group 1) and the text
// after the ":" that ends the host ("3000" for "host:3000", "/o/r" for
// "git@host:/o/r").
struct scpRemoteParts {
  std::string host;
  std::string afterColon;
};

// The parts of an scp-like remote, when the text is one.
std::optional<scpRemoteParts> splitSCPRemote(std::string_view text);

// The context of an scp-like remote.
Result<repoContext> parseSCPRemoteURL(std::string_view text);

// The context from a host and a path of exactly two non-empty segments;
// `whole` is the remote text, quoted in the error.
Result<repoContext> repoContextFromPath(std::string_view host, std::string_view path, std::string_view whole);

}  // namespace vorn
