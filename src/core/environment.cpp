/*
 * Records in one process-wide list each variable it adds, and filters the environment by that list
 * when building one for a child.
 */
#include "core/environment.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace vorn {

namespace {

// The names that setForThisProcess added, each followed by "=".
std::vector<std::string>& added() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void setForThisProcess(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (::setenv(name, value, 0) == 0) added().push_back(std::string(name) + "=");
}

std::vector<char*> childEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool ours = false;
    // The "=" in the prefix keeps "FOO=" from matching "FOOBAR=1".
    for (const auto& prefix : added()) ours = ours || std::strncmp(*e, prefix.data(), prefix.size()) == 0;
    if (!ours) env.push_back(*e);
  }
  // posix_spawn and exec find the end by this null.
  env.push_back(nullptr);
  return env;
}

}  // namespace vorn
