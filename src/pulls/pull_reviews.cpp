#include "pulls/pull_reviews.hpp"

#include "core/try.hpp"

namespace vorn {

Result<pullRequestReviewsOutput> pullRequestReviewsAction(const Context& ctx, const pullRequestReviewsInput& in,
                                                          const forgeClient& forge) {
  TRY_ASSIGN(auto list, forge.listPullRequestReviews(
                            ctx, in.Number, pageRange{.limit = kForgeMaxPageSize, .maxPages = kReviewListPages}));
  // A review without line comments (an approval, a plain comment) costs no request.
  std::vector<std::int64_t> commented;
  for (const auto& review : list.items) {
    if (review.CommentsCount > 0) commented.push_back(review.ID);
  }
  TRY_ASSIGN(auto comments, forge.listPullRequestReviewComments(ctx, in.Number, commented));

  pullRequestReviewsOutput out;
  out.Reviews.reserve(list.items.size());
  auto next = comments.begin();
  for (auto& review : list.items) {
    pullReviewWithCommentsOutput entry;
    if (review.CommentsCount > 0) entry.Comments = std::move(*next++);
    entry.Review = std::move(review);
    out.Reviews.push_back(std::move(entry));
  }
  // Not whole: the bound ended the walk, or a forge that links no next page
  // still has more (its count says so, or it filled the page).
  out.Truncated = list.truncated || list.hasMore;
  out.Envelope = successEnvelope(forge.repo());
  return out;
}

}  // namespace vorn
