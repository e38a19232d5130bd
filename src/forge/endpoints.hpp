#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/repo_context.hpp"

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
endpointURL forgejoAPIURL(const repoContext& repo, std::string_view resource);

endpointURL issueURL(const repoContext& repo, std::int64_t number);
endpointURL issueCommentsURL(const repoContext& repo, std::int64_t number);
endpointURL pullRequestURL(const repoContext& repo, std::int64_t number);
endpointURL pullRequestMergeURL(const repoContext& repo, std::int64_t number);
endpointURL pullRequestReviewsURL(const repoContext& repo, std::int64_t number);
// pulls/{number}/reviews/{id}/comments: the line comments of one review.
endpointURL pullRequestReviewCommentsURL(const repoContext& repo, std::int64_t number, std::int64_t reviewID);
// pulls/{number}.diff: the pull request's changes as git writes a diff.
endpointURL pullRequestDiffURL(const repoContext& repo, std::int64_t number);
// The reference is a commit id; a "/" inside it makes further path segments.
endpointURL commitStatusURL(const repoContext& repo, std::string_view reference);
endpointURL actionRunURL(const repoContext& repo, std::int64_t id);
endpointURL actionRunLogsURL(const repoContext& repo, std::int64_t id);

// Percent-encodes one path segment: letters, digits and - . _ ~ $ & + = : @
// stay, every other byte becomes %XX (upper-case hex).
std::string escapePathSegment(std::string_view s);

// Like escapePathSegment, but "/", ";" and "," stay too.
std::string escapePath(std::string_view s);

// Form-encodes a query component: the blank becomes "+", letters, digits and
// - . _ ~ stay, every other byte becomes %XX.
std::string escapeQueryComponent(std::string_view s);

}  // namespace vorn
