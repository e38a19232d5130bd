#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/body_sources.hpp"
#include "app/envelope.hpp"
#include "forge/client.hpp"
#include "forge/review_records.hpp"
#include "forge/write_plan.hpp"
#include "json/value.hpp"

namespace vorn {

// The review events, in the order that the flag's usage text and the schema
// list them; the one list that both validates and describes --event.
inline constexpr std::array<std::string_view, 3> kReviewEvents = {"approve", "request-changes", "comment"};

// One line comment of a review as the forge takes it: the file, the line on
// the side it belongs to (the other position is left out), and the text.
struct pullReviewCommentOption {
  std::string Path;
  std::int64_t NewPosition = 0;  // a line of the file as the pull request leaves it
  std::int64_t OldPosition = 0;  // a line of the file as it was before
  std::string Body;

  template <class F>
  void fields(F& f) {
    f("path", Path);
    f.omitEmpty("new_position", NewPosition);
    f.omitEmpty("old_position", OldPosition);
    f("body", Body);
  }
};

// The request body of `pr review`: every key always sent, "comments" as an
// array even when empty.
struct pullReviewCreateOption {
  std::string Event;     // APPROVED, REQUEST_CHANGES or COMMENT
  std::string Body;      // verbatim from the body source
  std::string CommitID;  // the head the review is about
  std::vector<pullReviewCommentOption> Comments;

  template <class F>
  void fields(F& f) {
    f("event", Event);
    f("body", Body);
    f("commit_id", CommitID);
    f("comments", Comments);
  }
};

// The document of `pr review`: the review the forge made.
struct pullRequestReviewOutput {
  contextOutput Envelope;
  pullReviewOutput Review;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("review", Review);
  }
};

// Where a review's line comments come from (the row lets at most one be
// given): a file or standard input on the command line, or the JSON text of
// a tool host's array.
struct reviewCommentsInput {
  std::optional<std::string> File;   // --comments-file
  bool Stdin = false;                // --comments-stdin
  std::optional<std::string> Given;  // the tool argument "comments"

  template <class F>
  void fields(F& f) {
    f("comments-file", File);
    f("comments-stdin", Stdin);
    f("comments", Given);
  }
};

// The input of `pr review`: the number, the event (one of kReviewEvents),
// the body's source and the line comments' source.
struct pullRequestReviewInput {
  std::int64_t Number = 0;
  std::string Event;
  bodyInput Body;
  reviewCommentsInput Comments;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
    f("event", Event);
    f.embed(Body);
    f.embed(Comments);
  }
};

// The line comments of a JSON array of objects {"path": text, "line": N,
// "side": "new" or "old" (default "new"), "body": text}, whatever carried
// it. Nothing else is accepted: the error names the entry by its position
// ("comments[2]: \"line\" must be a whole number of at least 1") and the
// whole array is refused.
Result<std::vector<pullReviewCommentOption>> reviewCommentsFromJSON(const json::Value& comments);

// The line comments that the command line names: none without a source;
// "read comments file: %w", "read comments from stdin: %w", "parse comments:
// %w" (the text must be one JSON value), or reviewCommentsFromJSON's errors.
Result<std::vector<pullReviewCommentOption>> readReviewComments(const reviewCommentsInput& in, const appDeps& deps);

// `vorn pr review <number> --event e`: reads the body and the line comments
// (all checked before any request: "--event request-changes needs a body",
// "--event comment needs a body or a line comment"), looks up the
// pull request's head commit (a dry run does too, so that it shows the
// request exactly), then plans POST pulls/{number}/reviews about that commit.
Result<writePlan<pullRequestReviewOutput>> pullRequestReviewAction(const Context& ctx, const pullRequestReviewInput& in,
                                                                   const appDeps& deps, const forgeClient& forge);

}  // namespace vorn
