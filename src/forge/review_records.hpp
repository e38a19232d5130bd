#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "forge/issue_records.hpp"

namespace vorn {

// A review of a pull request, as the forge answers it and as it is printed:
// the forge's keys, limited to the fields below, every one always written
// but the count of its line comments, which is only read.
struct pullReviewOutput {
  std::int64_t ID = 0;
  userOutput User;
  std::string State;  // the forge's word: APPROVED, REQUEST_CHANGES, COMMENT, PENDING, ...
  std::string Body;
  std::string CommitID;  // the commit the review is about
  bool Stale = false;    // the pull request's head moved on since
  bool Official = false;
  bool Dismissed = false;
  std::string SubmittedAt;  // the forge's text, never parsed
  std::string HTMLURL;
  std::int64_t CommentsCount = 0;  // its line comments; 0 when the forge does not say

  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("user", User);
    f("state", State);
    f("body", Body);
    f("commit_id", CommitID);
    f("stale", Stale);
    f("official", Official);
    f("dismissed", Dismissed);
    f("submitted_at", SubmittedAt);
    f("html_url", HTMLURL);
    f.decodeOnly("comments_count", CommentsCount);
  }
};

// A line comment of a review, as the forge answers it and as it is printed.
// A comment on a line of the file as the pull request leaves it has that
// line in "position"; one on a line of the file as it was, in
// "original_position"; the other is 0.
struct pullReviewCommentOutput {
  std::int64_t ID = 0;
  std::string Path;
  std::int64_t Position = 0;
  std::int64_t OriginalPosition = 0;
  std::string CommitID;
  std::string OriginalCommitID;
  std::string DiffHunk;  // the diff's hunk up to the line commented on
  std::string Body;
  userOutput User;
  std::optional<userOutput> Resolver;  // who resolved the conversation; null while open
  std::string HTMLURL;
  std::string CreatedAt;  // the forge's text, never parsed
  std::string UpdatedAt;

  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("path", Path);
    f("position", Position);
    f("original_position", OriginalPosition);
    f("commit_id", CommitID);
    f("original_commit_id", OriginalCommitID);
    f("diff_hunk", DiffHunk);
    f("body", Body);
    f("user", User);
    f("resolver", Resolver);
    f("html_url", HTMLURL);
    f("created_at", CreatedAt);
    f("updated_at", UpdatedAt);
  }
};

}  // namespace vorn
