#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn {

// The token file's path: a non-empty override verbatim, else
// $XDG_CONFIG_HOME/vorn/auth.json or $HOME/.config/vorn/auth.json, cleaned.
// Fails with "resolve config directory: %w".
Result<std::string> authConfigPath(const std::string& override);

// The path lexically cleaned: repeated separators and "." removed, ".."
// resolved against the element before it.
std::string cleanPath(std::string_view path);

}  // namespace vorn
