#pragma once

#include <cstdint>
#include <vector>

#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "forge/review_records.hpp"

namespace vorn {

// `pr reviews` reads the forge's list in pages of kForgeMaxPageSize reviews,
// at most this many pages.
inline constexpr std::int64_t kReviewListPages = 20;

// A review with its line comments, in the forge's order; "comments" is
// always an array.
struct pullReviewWithCommentsOutput {
  pullReviewOutput Review;
  std::vector<pullReviewCommentOutput> Comments;

  template <class F>
  void fields(F& f) {
    f.embed(Review);
    f("comments", Comments);
  }
};

// The document of `pr reviews`: "reviews" always an array, possibly empty;
// "truncated" when the forge holds reviews after those read.
struct pullRequestReviewsOutput {
  contextOutput Envelope;
  std::vector<pullReviewWithCommentsOutput> Reviews;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("reviews", Reviews);
    f("truncated", Truncated);
  }
};

// The input of `pr reviews`: the pull request's number.
struct pullRequestReviewsInput {
  std::int64_t Number = 0;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
  }
};

// `vorn pr reviews <number>`: GET pulls/{number}/reviews, every page up to
// kReviewListPages, then the line comments of each review that has any,
// those lookups together as one stage. The first failure is the error, with
// the request layer's texts.
Result<pullRequestReviewsOutput> pullRequestReviewsAction(const Context& ctx, const pullRequestReviewsInput& in,
                                                          const forgeClient& forge);

}  // namespace vorn
