#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "cli/command.hpp"

namespace vorn {

// One side of a pull request.
struct pullRequestBranchOutput {
  std::string Ref;  // branch name as the forge reports it
  std::string SHA;  // head commit id

  template <class F>
  void fields(F& f) {
    f("ref", Ref);
    f("sha", SHA);
  }
};

// The part of a forge pull request that selection and CI status use; only
// ever decoded from replies.
struct pullRequestStatusPullOutput {
  std::int64_t Number = 0;
  std::string Title;
  std::string State;
  std::string HTMLURL;
  std::optional<bool> Mergeable;  // absent when the forge gave no verdict
  pullRequestBranchOutput Head;

  template <class F>
  void fields(F& f) {
    f("number", Number);
    f("title", Title);
    f("state", State);
    f("html_url", HTMLURL);
    f("mergeable", Mergeable);
    f("head", Head);
  }
};

// A pull request number as the command line delivered it: a positive signed
// 64-bit decimal integer, optionally signed, leading zeros allowed, nothing
// else. Fails with "invalid pull request number %q".
Result<std::int64_t> parsePullRequestNumberArg(std::string_view text);

// The number of `pr merge` and `pr close`: exactly one positional argument,
// else "%s requires exactly one pull request number" with the display name.
Result<std::int64_t> parsePullRequestNumber(const cli::Invocation& inv, std::string_view displayName);

// GET pulls?state=open: the first page of the repository's open pull requests.
Result<std::vector<pullRequestStatusPullOutput>> listPullRequestsForStatus(const Context& ctx,
                                                                           const std::string& server,
                                                                           const std::string& owner,
                                                                           const std::string& repository,
                                                                           const appDeps& deps);

// GET pulls/{number}.
Result<pullRequestStatusPullOutput> getPullRequest(const Context& ctx, const std::string& server,
                                                   const std::string& owner, const std::string& repository,
                                                   std::int64_t number, const appDeps& deps);

// When the selection will need the current branch (no number argument),
// starts that git query now, beside whatever the caller does next, and
// returns dependencies whose branch query hands over its result; else the
// dependencies unchanged.
appDeps withBranchQueryStarted(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The pull request that `pr status`, `pr wait` and `pr logs` act on: the one
// named by the optional positional argument, whatever its state; without one,
// the first open pull request whose head ref is the current branch (byte for
// byte), fetched again by number. Fails with "%s accepts at most one pull
// request number" (display name), "no open pull request found for branch
// %q", or the error of the number, the branch query or a lookup, unchanged.
Result<pullRequestStatusPullOutput> pullRequestForCommand(const Context& ctx, const cli::Invocation& inv,
                                                          const std::string& server, const std::string& owner,
                                                          const std::string& repository, const appDeps& deps,
                                                          std::string_view displayName);

}  // namespace vorn
