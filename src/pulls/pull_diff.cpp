/*
 * Fetches a pull request's diff up to a byte cap, parses it into files and sums their counts.
 */
#include "pulls/pull_diff.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pullRequestDiffOutput> pullRequestDiffAction(const Context& ctx, const pullRequestDiffInput& in,
                                                    const forgeClient& forge) {
  TRY_ASSIGN(auto diff, forge.getPullRequestDiff(ctx, in.Number, kMaxDiffBytes));
  pullRequestDiffOutput out;
  out.Files = parseGitDiff(diff.bytes, diff.truncated ? diffText::Cut : diffText::Whole);
  for (const auto& file : out.Files) {
    out.Totals.Additions += file.Additions;
    out.Totals.Deletions += file.Deletions;
  }
  out.Totals.Files = static_cast<std::int64_t>(out.Files.size());
  // A diff cut within its first file lists no files and totals zero; only this flag then tells it
  // from an empty diff.
  out.Truncated = diff.truncated;
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
