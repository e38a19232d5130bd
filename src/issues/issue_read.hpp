#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "forge/issue_records.hpp"

namespace vorn {

// The document of `issue ls`: "issues" only when there is at least one.
struct issueListOutput {
  contextOutput Envelope;
  std::vector<issueOutput> Issues;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f.omitEmpty("issues", Issues);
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

// `vorn issue ls`: the repository's issues (pull requests left out), the
// first page of the forge's answer in its order.
Result<issueListOutput> issueListAction(const Context& ctx, const forgeClient& forge);

// `vorn issue show <number>`: one issue and its comments.
Result<issueShowOutput> issueShowAction(const Context& ctx, const issueShowInput& in, const forgeClient& forge);

}  // namespace vorn
