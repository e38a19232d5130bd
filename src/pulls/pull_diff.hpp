#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "pulls/git_diff.hpp"

namespace vorn {

// The most of a diff that `pr diff` reads.
inline constexpr std::size_t kMaxDiffBytes = std::size_t{8} << 20;

// The sums over the files a document holds.
struct diffTotalsOutput {
  std::int64_t Files = 0;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;

  template <class F>
  void fields(F& f) {
    f("files", Files);
    f("additions", Additions);
    f("deletions", Deletions);
  }
};

// The document of `pr diff`: "files" always an array, possibly empty;
// "truncated" when the diff went on past kMaxDiffBytes, in which case only
// the files read whole are listed.
struct pullRequestDiffOutput {
  contextOutput Envelope;
  std::vector<diffFileOutput> Files;
  diffTotalsOutput Totals;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("files", Files);
    f("totals", Totals);
    f("truncated", Truncated);
  }
};

// The input of `pr diff`: the pull request's number.
struct pullRequestDiffInput {
  std::int64_t Number = 0;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
  }
};

// `vorn pr diff <number>`: GET pulls/{number}.diff, read up to kMaxDiffBytes,
// as its files with their hunks. Errors are the request layer's.
Result<pullRequestDiffOutput> pullRequestDiffAction(const Context& ctx, const pullRequestDiffInput& in,
                                                    const forgeClient& forge);

}  // namespace vorn
