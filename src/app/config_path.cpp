/*
 * Works out where the token file lives and cleans paths purely as text. The file system is never
 * consulted, so ".." after a symbolic link drops the link's name rather than following it. Only
 * the path derived from the environment is cleaned.
 */
#include "app/config_path.hpp"

#include <cstdlib>
#include <vector>

#include "core/text.hpp"

namespace vorn {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string> parts;
  for (const auto& element : split(path, "/")) {
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." cannot be cancelled by the next one: "../../a" stays as it is, while "/../a"
      // becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.emplace_back("..");
      }
      continue;
    }
    parts.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  out += join(parts, "/");
  if (out.empty()) return ".";
  return out;
}

Result<std::string> authConfigPath(const std::string& override) {
  if (!override.empty()) return override;
  std::string dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    if (xdg[0] != '/') return wrap("resolve config directory", Error{"path in $XDG_CONFIG_HOME is relative"});
    dir = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      return wrap("resolve config directory", Error{"neither $XDG_CONFIG_HOME nor $HOME are defined"});
    }
    dir = std::string(home) + "/.config";
  }
  return cleanPath(dir + "/vorn/auth.json");
}

}  // namespace vorn
