#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "forge/issue_records.hpp"
#include "forge/list_paging.hpp"

namespace vorn {

// The values of --status, in the order that its usage text and the schema
// list them; the one list that both validates and describes the flag.
inline constexpr std::array<std::string_view, 3> kPullRequestStates = {"open", "closed", "all"};

// The document of `pr ls`: "pull_requests" only when there is at least
// one; the paging keys only when --page, --limit or --all was given.
struct pullRequestListOutput {
  contextOutput Envelope;
  std::vector<issueOutput> PullRequests;
  listPagingOutput Paging;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f.omitEmpty("pull_requests", PullRequests);
    f.embed(Paging);
  }
};

// The input of `pr ls`: the trimmed --status, "" (no filter) or one of
// kPullRequestStates, and the paging flags.
struct pullRequestListInput {
  std::string State;
  listPagingInput Paging;

  template <class F>
  void fields(F& f) {
    f("status", State);
    f.embed(Paging);
  }
};

// `vorn pr ls [--status open|closed|all]`: the first page of the forge's
// answer, or the pages that the paging flags name, in its order. Positional
// arguments are ignored.
Result<pullRequestListOutput> pullRequestListAction(const Context& ctx, const pullRequestListInput& in,
                                                    const forgeClient& forge);

}  // namespace vorn
