#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorn {

// One side of a pull request.
struct pullRequestBranchOutput {
  std::string Ref;  // branch name as the forge reports it
  std::string SHA;  // head commit id

  template <class F>
  void fields(F& f) {
    f("ref", Ref);
    f("sha", SHA);
  }
};

// The part of a forge pull request that selection and CI status use; only
// ever decoded from replies.
struct pullRequestStatusPullOutput {
  std::int64_t Number = 0;
  std::string Title;
  std::string State;
  std::string HTMLURL;
  std::optional<bool> Mergeable;  // absent when the forge gave no verdict
  pullRequestBranchOutput Head;

  template <class F>
  void fields(F& f) {
    f("number", Number);
    f("title", Title);
    f("state", State);
    f("html_url", HTMLURL);
    f("mergeable", Mergeable);
    f("head", Head);
  }
};

}  // namespace vorn
