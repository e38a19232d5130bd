#include "forge/pages.hpp"

#include <string>

#include "core/try.hpp"

namespace vorn {

namespace {

bool isOWS(char c) { return c == ' ' || c == '\t'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsASCIIFold(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Reads the link-values of one Link field, calling `link` with each one's
// first "rel" value (empty when it has none); a value that does not parse is
// skipped up to the next comma outside a quoted string.
class linkReader {
 public:
  explicit linkReader(std::string_view text) : s_(text) {}

  // Whether some link-value's relation types include "next".
  bool namesNext() {
    bool next = false;
    while (skipSeparators()) {
      auto rel = linkValue();
      if (rel && relationsInclude(*rel, "next")) next = true;
    }
    return next;
  }

 private:
  void skipOWS() {
    while (i_ < s_.size() && isOWS(s_[i_])) ++i_;
  }

  // Past blanks and commas; false at the end.
  bool skipSeparators() {
    while (i_ < s_.size() && (isOWS(s_[i_]) || s_[i_] == ',')) ++i_;
    return i_ < s_.size();
  }

  // Past the rest of a malformed link-value.
  void skipToComma() {
    bool quoted = false;
    for (; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (quoted && c == '\\') {
        ++i_;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        return;
      }
    }
  }

  // "<" URI ">" *( OWS ";" OWS param ): the first rel's value (RFC 8288
  // ignores later ones), "" without one; nullopt when it does not parse.
  std::optional<std::string> linkValue() {
    if (s_[i_] != '<') return malformed();
    const auto close = s_.find('>', i_ + 1);
    if (close == std::string_view::npos) return malformed();
    i_ = close + 1;
    std::optional<std::string> rel;
    for (;;) {
      skipOWS();
      if (i_ >= s_.size() || s_[i_] == ',') return rel.value_or("");
      if (s_[i_] != ';') return malformed();
      ++i_;
      skipOWS();
      const std::string_view name = token();
      if (name.empty()) return malformed();
      skipOWS();
      std::string value;
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        skipOWS();
        if (i_ < s_.size() && s_[i_] == '"') {
          auto quoted = quotedString();
          if (!quoted) return malformed();
          value = std::move(*quoted);
        } else {
          value = std::string(token());
        }
      }
      if (!rel && equalsASCIIFold(name, "rel")) rel = std::move(value);
    }
  }

  std::nullopt_t malformed() {
    skipToComma();
    return std::nullopt;
  }

  // A run of token characters (RFC 9110), possibly empty.
  std::string_view token() {
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) break;
      ++i_;
    }
    return s_.substr(start, i_ - start);
  }

  // The text of a quoted string that starts at i_, escapes resolved.
  std::optional<std::string> quotedString() {
    std::string out;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c == '\\' && i_ + 1 < s_.size()) ++i_;
      out.push_back(s_[i_]);
    }
    return std::nullopt;
  }

  // A rel value holds relation types separated by blanks, compared without case.
  static bool relationsInclude(std::string_view rel, std::string_view wanted) {
    std::size_t at = 0;
    while (at < rel.size()) {
      while (at < rel.size() && isOWS(rel[at])) ++at;
      const std::size_t end = std::min(rel.find_first_of(" \t", at), rel.size());
      if (end > at && equalsASCIIFold(rel.substr(at, end - at), wanted)) return true;
      at = end;
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// A count as a header carries it: decimal digits only, surrounding blanks
// aside, within a signed 64-bit integer.
std::optional<std::int64_t> headerCount(std::string_view text) {
  while (!text.empty() && isOWS(text.front())) text.remove_prefix(1);
  while (!text.empty() && isOWS(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The size of a full page: what was asked for, as far as the forge serves it.
std::int64_t fullPageSize(const std::optional<std::int64_t>& limit) {
  if (!limit || *limit <= 0) return kForgeDefaultPageSize;
  return std::min(*limit, kForgeMaxPageSize);
}

// How many items of the list come before page `page` of pages of `size`,
// as far as a signed 64-bit count holds.
std::int64_t itemsBefore(std::int64_t page, std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (page <= 1) return 0;
  if (page - 1 > kMax / size) return kMax;
  return (page - 1) * size;
}

// Whether the forge holds items after the page just read, `position` being
// the count of items up to its end.
bool moreAfter(const pageHeaders& headers, std::int64_t position, std::size_t pageItems, std::int64_t size) {
  if (headers.linked) return headers.linksNext;
  if (headers.totalCount) return *headers.totalCount > position;
  return pageItems > 0 && static_cast<std::int64_t>(pageItems) >= size;
}

}  // namespace

pageHeaders readPageHeaders(const std::vector<httpHeader>& headers) {
  pageHeaders out;
  for (const auto& h : headers) {
    if (equalsASCIIFold(h.name, "Link")) {
      out.linked = true;
      if (linkReader(h.value).namesNext()) out.linksNext = true;
    } else if (equalsASCIIFold(h.name, "X-Total-Count") && !out.totalCount) {
      out.totalCount = headerCount(h.value);
    }
  }
  return out;
}

Result<pageWalk> walkPages(const Context& ctx, const appDeps& deps, const endpointURL& url, const pageRange& range,
                           const std::function<Result<pageStep>(httpResponse&)>& readPage) {
  pageWalk walk;
  const std::int64_t first = range.page.value_or(1);
  const std::int64_t size = fullPageSize(range.limit);
  const std::int64_t before = itemsBefore(first, size);
  std::size_t seen = 0;
  for (std::int64_t n = 0;; ++n) {
    const std::int64_t page = first + n;
    endpointURL pageURL = url;
    if (range.limit) pageURL.setQuery("limit", std::to_string(*range.limit));
    if (range.page || n > 0) pageURL.setQuery("page", std::to_string(page));
    TRY_ASSIGN(auto reply, doAPIRequest(ctx, "GET", pageURL, deps, std::nullopt));
    const pageHeaders headers = readPageHeaders(reply.headers);
    TRY_ASSIGN(const pageStep step, readPage(reply));
    seen += step.items;
    walk.lastPage = page;
    if (headers.totalCount) walk.totalCount = headers.totalCount;
    const auto position = static_cast<std::int64_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(before) + seen, std::numeric_limits<std::int64_t>::max()));
    walk.hasMore = moreAfter(headers, position, step.items, size);
    if (seen > range.maxItems) {
      walk.hasMore = walk.truncated = true;
      break;
    }
    if (step.enough) break;
    // An empty page ends the walk whatever its links say: nothing was gained.
    const bool goesOn = headers.linksNext && step.items > 0 && page < std::numeric_limits<std::int64_t>::max();
    if (seen == range.maxItems || n + 1 >= range.maxPages) {
      walk.truncated = goesOn;
      break;
    }
    if (!goesOn) break;
  }
  return walk;
}

}  // namespace vorn
