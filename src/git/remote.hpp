#pragma once

#include <string>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "core/context.hpp"
#include "core/error.hpp"

namespace vorn {

// The repository a working copy talks to, derived from its origin remote.
struct repoContext {
  std::string server;      // host, with ":port" when the remote has one
  std::string owner;
  std::string repository;  // without one trailing ".git"
};

// The success envelope of a repository command: "ok" true, the context,
// source "git_remote" and remote "origin".
contextOutput successEnvelope(const repoContext& repo);

// The repository context of the working copy: appDeps.getRemoteURL for
// "origin" (its error unchanged), then parseRemoteURL.
Result<repoContext> gitRepoContext(const Context& ctx, const appDeps& deps);

// Reads a remote URL: scp-like ("git@host:owner/repo.git") or a URL with a
// host; exactly two path segments. Fails with "git remote URL is empty" or
// "unsupported git remote URL %q".
Result<repoContext> parseRemoteURL(std::string_view text);

// True when the text holds no "://" and matches the scp-like remote pattern
// ^(?:[^@]+@)?([^:]+):/?(.+)$ as a whole.
bool isSCPRemoteURL(std::string_view text);

// The host part (group 1) of an scp-like remote, when the text is one.
std::optional<std::string> scpRemoteHost(std::string_view text);

// The context of an scp-like remote.
Result<repoContext> parseSCPRemoteURL(std::string_view text);

// The context from a host and a path of exactly two non-empty segments;
// `whole` is the remote text, quoted in the error.
Result<repoContext> repoContextFromPath(std::string_view host, std::string_view path, std::string_view whole);

}  // namespace vorn
