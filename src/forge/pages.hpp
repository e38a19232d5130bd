#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "core/try.hpp"
#include "forge/endpoints.hpp"
#include "forge/request.hpp"

namespace vorn {

// The page size a forge uses when none is asked for, and the largest it
// serves: Forgejo's defaults. They only matter for a forge whose replies say
// nothing about their pages (no Link, no X-Total-Count).
inline constexpr std::int64_t kForgeDefaultPageSize = 30;
inline constexpr std::int64_t kForgeMaxPageSize = 50;

// Which pages of a list to read, and how far a walk over them may go.
struct pageRange {
  // The first page to read. Unset: page 1, asked for without "page", so the
  // first request is the list's plain URL.
  std::optional<std::int64_t> page;
  // "limit" on every page; unset: the forge's own page size.
  std::optional<std::int64_t> limit;
  // The walk ends after this many pages, or once it holds this many items
  // (the items of the last page read beyond that are dropped).
  std::int64_t maxPages = 1;
  std::size_t maxItems = std::numeric_limits<std::size_t>::max();
};

// What the headers of one page said about the whole list.
struct pageHeaders {
  std::optional<std::int64_t> totalCount;  // X-Total-Count, when sent as a number
  bool linked = false;                     // a Link header was sent
  bool linksNext = false;                  // and it names a rel="next" page
};

// The headers of a list reply: X-Total-Count and the relations of its Link
// headers (RFC 8288; every Link field counts, a malformed link-value is skipped).
pageHeaders readPageHeaders(const std::vector<httpHeader>& headers);

// What reading one page's reply gave: how many items it held, and whether
// the caller has what it looks for and wants no further page.
struct pageStep {
  std::size_t items = 0;
  bool enough = false;
};

// What a walk learnt of the list; the items are the page reader's.
struct pageWalk {
  std::optional<std::int64_t> totalCount;  // the last page's X-Total-Count, when it sent one
  std::int64_t lastPage = 0;               // the number of the last page read
  bool hasMore = false;                    // the forge holds items after those read
  bool truncated = false;                  // the walk's bound ended it while the forge had more
};

// The items of the pages read, in the forge's order, and what the forge said
// of the rest of its list.
template <class T>
struct pagedList : pageWalk {
  std::vector<T> items;
};

// Reads the list at `url` page by page through the request layer (its
// headers, token, limits and error texts apply to every page): the first
// page as `range` says, then the next one, with "page" set, while the page
// just read had items and its Link header named a next page, until
// `readPage` says enough or the bound is reached. A forge that sends no Link
// header gets one request. Whether more items exist comes from the Link
// header, else from X-Total-Count, else from whether the page was full. The
// first failure (a request, or `readPage`) is the error.
Result<pageWalk> walkPages(const Context& ctx, const appDeps& deps, const endpointURL& url, const pageRange& range,
                           const std::function<Result<pageStep>(httpResponse&)>& readPage);

// The list at `url` as walkPages reads it, each page decoded as a JSON array
// of T ("decode ForgeJo API response: %w" when one does not decode). With
// `until`, the walk ends after the first page that holds an item for which
// it is true. At most range.maxItems items are kept.
template <class T>
Result<pagedList<T>> getPages(const Context& ctx, const appDeps& deps, const endpointURL& url, const pageRange& range,
                              const std::function<bool(const T&)>& until = {}) {
  pagedList<T> list;
  TRY_ASSIGN(auto walk, walkPages(ctx, deps, url, range, [&](httpResponse& reply) -> Result<pageStep> {
               std::vector<T> page;
               TRY(decodeReply(reply, page));
               const pageStep step{page.size(), until && std::ranges::any_of(page, until)};
               std::ranges::move(page, std::back_inserter(list.items));
               return step;
             }));
  if (list.items.size() > range.maxItems) {
    list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(range.maxItems), list.items.end());
  }
  static_cast<pageWalk&>(list) = walk;
  return list;
}

}  // namespace vorn
