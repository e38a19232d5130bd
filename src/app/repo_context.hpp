#pragma once

#include <string>

namespace vorn {

// The repository a working copy talks to, derived from its origin remote.
struct repoContext {
  std::string server;  // host, with ":port" when the remote has one
  std::string owner;
  std::string repository;  // without one trailing ".git"
};

}  // namespace vorn
