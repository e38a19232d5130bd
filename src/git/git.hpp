#pragma once

#include <string>

#include "core/context.hpp"
#include "core/error.hpp"

namespace vorn {

// The three queries run git in the working copy `dir` (the current directory
// when empty).

// The URL of the named git remote, trimmed. Fails with "get git remote %q: %s"
// when git fails, or "git remote %q has no URL" when it prints nothing.
Result<std::string> gitRemoteURL(const Context& ctx, const std::string& name, const std::string& dir = {});

// The working copy's current branch. Fails with "get current git branch: %s",
// or "current git branch is empty; use --head" on a detached head.
Result<std::string> gitCurrentBranch(const Context& ctx, const std::string& dir = {});

// The branch that refs/remotes/<remote>/HEAD points to, without the remote's
// prefix; "main" whenever that cannot be found. Never fails.
Result<std::string> gitDefaultBaseBranch(const Context& ctx, const std::string& remote, const std::string& dir = {});

}  // namespace vorn
