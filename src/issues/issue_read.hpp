#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "forge/issue_records.hpp"
#include "forge/list_paging.hpp"

namespace vorn {

// The values of `issue ls --state`, in the order that its usage text and
// the schema list them.
inline constexpr std::array<std::string_view, 3> kIssueStates = {"open", "closed", "all"};

// The document of `issue ls`: "issues" only when there is at least one; the
// paging keys only when --state, --page, --limit or --all was given.
struct issueListOutput {
  contextOutput Envelope;
  std::vector<issueOutput> Issues;
  listPagingOutput Paging;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f.omitEmpty("issues", Issues);
    f.embed(Paging);
  }
};

// The input of `issue ls`: --state (trimmed: "" for the forge's default, or
// one of kIssueStates; absent when not given) and the paging flags.
struct issueListInput {
  std::optional<std::string> State;
  listPagingInput Paging;

  template <class F>
  void fields(F& f) {
    f("state", State);
    f.embed(Paging);
  }
};

// The document of `issue show`. "comments" is always written: an array, or
// null when the forge answered null.
struct issueShowOutput {
  contextOutput Envelope;
  issueOutput Issue;
  std::optional<std::vector<issueCommentOutput>> Comments;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("issue", Issue);
    f("comments", Comments);
  }
};

// The input of `issue show`: the issue's number.
struct issueShowInput {
  std::int64_t Number = 0;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
  }
};

// `vorn issue ls`: the repository's issues (pull requests left out) in the
// forge's order: its first page, or the pages that the flags name.
Result<issueListOutput> issueListAction(const Context& ctx, const issueListInput& in, const forgeClient& forge);

// `vorn issue show <number>`: one issue and its comments.
Result<issueShowOutput> issueShowAction(const Context& ctx, const issueShowInput& in, const forgeClient& forge);

}  // namespace vorn
