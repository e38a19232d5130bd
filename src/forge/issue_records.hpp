#pragma once

#include <cstdint>
#include <string>

namespace vorn {

// These records are at once the shape a forge reply is decoded into and the
// shape it is printed in: the printed keys are the forge's own, limited to
// the fields below, and every field is always written.

// An author.
struct userOutput {
  std::string Login;

  template <class F>
  void fields(F& f) {
    f("login", Login);
  }
};

// An issue or a pull request as the issue and pull request lists show it.
struct issueOutput {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  std::string Title;
  std::string Body;
  std::string State;
  std::string URL;
  std::string HTMLURL;
  userOutput User;
  std::string CreatedAt;  // the forge's text, never parsed
  std::string UpdatedAt;

  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("number", Number);
    f("title", Title);
    f("body", Body);
    f("state", State);
    f("url", URL);
    f("html_url", HTMLURL);
    f("user", User);
    f("created_at", CreatedAt);
    f("updated_at", UpdatedAt);
  }
};

// One comment of an issue.
struct issueCommentOutput {
  std::int64_t ID = 0;
  std::string Body;
  std::string HTMLURL;
  userOutput User;
  std::string CreatedAt;
  std::string UpdatedAt;

  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("body", Body);
    f("html_url", HTMLURL);
    f("user", User);
    f("created_at", CreatedAt);
    f("updated_at", UpdatedAt);
  }
};

}  // namespace vorn
