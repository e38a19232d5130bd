#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn {

// An endpoint of the forge's REST API under the repository's base path. The
// path is kept escaped; the query parameters are set by callers and rendered
// sorted by name. The scheme is always https, whatever the remote's.
struct endpointURL {
  std::string server;
  std::string escapedPath;
  std::vector<std::pair<std::string, std::string>> query;

  // Sets a query parameter, replacing an earlier value of the same name.
  void setQuery(std::string name, std::string value);

  // "https://" + server + path, then "?" and the form-encoded query when set.
  std::string text() const;
};

// https://{server}/api/v1/repos/{owner}/{repository}/{resource}: owner and
// repository escaped as single path segments, the resource with "/" kept.
endpointURL forgejoAPIURL(std::string_view server, std::string_view owner, std::string_view repository,
                          std::string_view resource);

endpointURL issueURL(std::string_view server, std::string_view owner, std::string_view repository,
                     std::int64_t number);
endpointURL issueCommentsURL(std::string_view server, std::string_view owner, std::string_view repository,
                             std::int64_t number);
endpointURL pullRequestURL(std::string_view server, std::string_view owner, std::string_view repository,
                           std::int64_t number);
endpointURL pullRequestMergeURL(std::string_view server, std::string_view owner, std::string_view repository,
                                std::int64_t number);
// The reference is a commit id; a "/" inside it makes further path segments.
endpointURL commitStatusURL(std::string_view server, std::string_view owner, std::string_view repository,
                            std::string_view reference);
endpointURL actionRunURL(std::string_view server, std::string_view owner, std::string_view repository,
                         std::int64_t id);
endpointURL actionRunLogsURL(std::string_view server, std::string_view owner, std::string_view repository,
                             std::int64_t id);

// Percent-encodes one path segment: letters, digits and - . _ ~ $ & + = : @
// stay, every other byte becomes %XX (upper-case hex).
std::string escapePathSegment(std::string_view s);

// Like escapePathSegment, but "/", ";" and "," stay too.
std::string escapePath(std::string_view s);

// Form-encodes a query component: the blank becomes "+", letters, digits and
// - . _ ~ stay, every other byte becomes %XX.
std::string escapeQueryComponent(std::string_view s);

}  // namespace vorn
