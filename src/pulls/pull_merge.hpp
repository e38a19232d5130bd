#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/envelope.hpp"
#include "forge/write_plan.hpp"

namespace vorn {

// The merge methods, in the order that the flag's usage text and the schema
// list them; the one list that both validates and describes --method.
inline constexpr std::array<std::string_view, 6> kMergeMethods = {
    "merge", "squash", "rebase", "rebase-merge", "fast-forward-only", "manually-merged"};

// The request body of `pr merge`: the merge method under the forge's key
// "Do", and nothing else.
struct pullRequestMergeOption {
  std::string Do;

  template <class F>
  void fields(F& f) {
    f("Do", Do);
  }
};

// The document of a merge that the forge accepted.
struct pullRequestMergeOutput {
  contextOutput Envelope;
  bool Merged = true;
  std::int64_t Number = 0;
  std::string Method;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("merged", Merged);
    f("number", Number);
    f("method", Method);
  }
};

// The input of `pr merge`: the number and the trimmed method, one of
// kMergeMethods.
struct pullRequestMergeInput {
  std::int64_t Number = 0;
  std::string Method;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
    f("method", Method);
  }
};

// `vorn pr merge <number> [--method m] [--dry-run]`: plans POST
// pulls/{number}/merge. The forge's verdict is final: a refusal is reported
// as its error, any 2xx reply as merged.
Result<writePlan<pullRequestMergeOutput>> pullRequestMergeAction(const pullRequestMergeInput& in,
                                                                 const repoContext& repo);

}  // namespace vorn
