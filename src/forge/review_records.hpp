#pragma once

#include <cstdint>
#include <string>

#include "forge/issue_records.hpp"

namespace vorn {

// A review of a pull request, as the forge answers it and as it is printed:
// the forge's keys, limited to the fields below, every one always written.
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
  }
};

}  // namespace vorn
