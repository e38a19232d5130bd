#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "forge/issue_records.hpp"

namespace vorn {

// The values of --status, in the order that its usage text and the schema
// list them; the one list that both validates and describes the flag.
inline constexpr std::array<std::string_view, 3> kPullRequestStates = {"open", "closed", "all"};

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
actionResult pullRequestListAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The trimmed --status: "" (no filter), "open", "closed" or "all"; anything
// else fails with "unsupported pull request status %q".
Result<std::string> pullRequestListStatus(const cli::Invocation& inv);

// GET pulls, with state=<state> when the state is not empty.
Result<std::vector<issueOutput>> listPullRequests(const Context& ctx, const std::string& server,
                                                  const std::string& owner, const std::string& repository,
                                                  const appDeps& deps, const std::string& state);

}  // namespace vorn
