#pragma once

#include <string>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "cli/command.hpp"
#include "issues/issue_records.hpp"

namespace vorn {

// The document of `pr ls`: "pull_requests" only when there is at least one.
struct pullRequestListOutput {
  contextOutput Envelope;
  std::vector<issueOutput> PullRequests;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f.omitEmpty("pull_requests", PullRequests);
  }
};

// `vorn pr ls [--status open|closed|all]`: the first page of the forge's
// answer, in its order. Positional arguments are ignored.
Status pullRequestListAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The trimmed --status: "" (no filter), "open", "closed" or "all"; anything
// else fails with "unsupported pull request status %q".
Result<std::string> pullRequestListStatus(const cli::Invocation& inv);

// GET pulls, with state=<state> when the state is not empty.
Result<std::vector<issueOutput>> listPullRequests(const Context& ctx, const std::string& server,
                                                  const std::string& owner, const std::string& repository,
                                                  const appDeps& deps, const std::string& state);

}  // namespace vorn
