#pragma once

#include <cstdint>
#include <string>

#include "app/body_sources.hpp"
#include "app/envelope.hpp"
#include "forge/issue_records.hpp"
#include "forge/write_plan.hpp"

namespace vorn {

// The request body of a new comment.
struct issueCommentCreateOption {
  std::string Body;  // verbatim from the body source

  template <class F>
  void fields(F& f) {
    f("body", Body);
  }
};

// The document of `issue comment` and `pr comment`: the comment the forge
// made, printed as `issue show` prints comments.
struct issueCommentCreateOutput {
  contextOutput Envelope;
  issueCommentOutput Comment;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("comment", Comment);
  }
};

// The input of both comment commands: the number and the body's source
// (the row requires exactly one).
struct commentInput {
  std::int64_t Number = 0;
  bodyInput Body;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
    f.embed(Body);
  }
};

// `vorn issue comment <number>`: reads the body from its source, then plans
// POST issues/{number}/comments. A body that is empty or only white space
// fails with "comment body is empty" before anything is sent.
Result<writePlan<issueCommentCreateOutput>> issueCommentAction(const commentInput& in, const repoContext& repo,
                                                               const appDeps& deps);

// `vorn pr comment <number>`: the same request, for the pull request of that
// number (a pull request's number is its issue's); the forge decides what a
// number that names no pull request gets.
Result<writePlan<issueCommentCreateOutput>> pullRequestCommentAction(const commentInput& in, const repoContext& repo,
                                                                     const appDeps& deps);

}  // namespace vorn
