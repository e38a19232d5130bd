#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn {

// A URL split into its parts: scheme (lower case), user information, host
// with its ":port" when given, the path with percent-escapes decoded, the raw
// query and the fragment. An opaque URL ("mailto:x") has an empty host.
struct parsedURL {
  std::string scheme;
  std::string user;
  std::string host;
  std::string path;
  std::string rawQuery;
  std::string fragment;
};

// Parses a URL or a reference without scheme. Fails on text that is no URL:
// control characters, a scheme that starts with ":", a first path segment
// with ":" when there is no scheme, invalid characters in the host, a port
// that is not all digits, a bad percent-escape.
Result<parsedURL> parseURL(std::string_view text);

}  // namespace vorn
