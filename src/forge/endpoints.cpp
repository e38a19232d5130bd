#include "forge/endpoints.hpp"

#include <algorithm>

#include "core/url.hpp"

namespace vorn {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool segmentByte(unsigned char c) {
  return isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == '=' || c == ':' || c == '@';
}

// Escapes only the suffix: running the existing path through escapePath again would turn its "%"
// into "%25".
endpointURL append(endpointURL url, std::string_view suffix) {
  url.escapedPath += escapePath(suffix);
  return url;
}

}  // namespace

std::string escapePathSegment(std::string_view s) { return percentEncode(s, segmentByte); }

std::string escapePath(std::string_view s) {
  return percentEncode(s, [](unsigned char c) { return segmentByte(c) || c == '/' || c == ';' || c == ','; });
}

std::string escapeQueryComponent(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      // A literal "+" is not unreserved and becomes %2B, so it stays distinct from a blank: "a
      // b+c" gives "a+b%2Bc".
      out += percentEncode(std::string_view(&c, 1), isUnreserved);
    }
  }
  return out;
}

void endpointURL::setQuery(std::string name, std::string value) {
  for (auto& [n, v] : query) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  query.emplace_back(std::move(name), std::move(value));
}

std::string endpointURL::text() const {
  std::string out = "https://" + server + escapedPath;
  if (query.empty()) return out;
  // Sorts a copy, since text() is const. Names are unique when set through setQuery; duplicates
  // pushed straight into query keep their insertion order.
  auto sorted = query;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.push_back('?');
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out.push_back('&');
    out += escapeQueryComponent(sorted[i].first) + "=" + escapeQueryComponent(sorted[i].second);
  }
  return out;
}

endpointURL forgejoAPIURL(const repoContext& repo, std::string_view resource) {
  endpointURL url;
  url.server = repo.server;
  // A "/" in the owner or repository becomes %2F, so neither can add a path segment.
  url.escapedPath = "/api/v1/repos/" + escapePathSegment(repo.owner) + "/" + escapePathSegment(repo.repository) + "/" +
                    escapePath(resource);
  return url;
}

endpointURL issueURL(const repoContext& repo, std::int64_t number) {
  return append(forgejoAPIURL(repo, "issues"), "/" + std::to_string(number));
}

endpointURL issueCommentsURL(const repoContext& repo, std::int64_t number) {
  return append(issueURL(repo, number), "/comments");
}

endpointURL pullRequestURL(const repoContext& repo, std::int64_t number) {
  return append(forgejoAPIURL(repo, "pulls"), "/" + std::to_string(number));
}

endpointURL pullRequestMergeURL(const repoContext& repo, std::int64_t number) {
  return append(pullRequestURL(repo, number), "/merge");
}

endpointURL pullRequestReviewsURL(const repoContext& repo, std::int64_t number) {
  return append(pullRequestURL(repo, number), "/reviews");
}

endpointURL pullRequestReviewCommentsURL(const repoContext& repo, std::int64_t number, std::int64_t reviewID) {
  return append(pullRequestReviewsURL(repo, number), "/" + std::to_string(reviewID) + "/comments");
}

endpointURL pullRequestDiffURL(const repoContext& repo, std::int64_t number) {
  return append(pullRequestURL(repo, number), ".diff");
}

endpointURL commitStatusURL(const repoContext& repo, std::string_view reference) {
  return append(forgejoAPIURL(repo, "commits"), "/" + std::string(reference) + "/status");
}

endpointURL actionRunURL(const repoContext& repo, std::int64_t id) {
  return append(forgejoAPIURL(repo, "actions/runs"), "/" + std::to_string(id));
}

// Run 7 of o/r gives the path /api/v1/repos/o/r/actions/runs/7/logs.
endpointURL actionRunLogsURL(const repoContext& repo, std::int64_t id) {
  return append(actionRunURL(repo, id), "/logs");
}

}  // namespace vorn
