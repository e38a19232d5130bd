#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"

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

// `vorn pr merge <number> [--method m] [--dry-run]`: POST pulls/{number}/merge.
// The forge's verdict is final: a refusal is reported as its error, any 2xx
// reply as merged.
actionResult pullRequestMergeAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// No error for merge, squash, rebase, rebase-merge, fast-forward-only and
// manually-merged, compared byte for byte; else "unsupported merge method %q".
Status validateMergeMethod(std::string_view method);

}  // namespace vorn
