#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "forge/pages.hpp"
#include "view/view.hpp"

namespace vorn {

// `--all` reads pages of this size (the forge's default maximum) and keeps
// at most this many items.
inline constexpr std::int64_t kAllPageSize = kForgeMaxPageSize;
inline constexpr std::size_t kAllItemsLimit = 1000;

// The paging flags of a list command: --page N, --limit N (both above zero,
// checked by the row) and --all, which the row keeps apart from --page.
struct listPagingInput {
  std::optional<std::int64_t> Page;
  std::optional<std::int64_t> Limit;
  bool All = false;

  template <class F>
  void fields(F& f) {
    f("page", Page);
    f("limit", Limit);
    f("all", All);
  }

  // Whether any of the three was given.
  bool given() const { return Page || Limit || All; }

  // The pages to read: with --all every page from the first, at --limit or
  // kAllPageSize items a page, up to kAllItemsLimit items; else the one page
  // asked for (the plain list URL when neither --page nor --limit was given).
  pageRange pages() const {
    if (!All) return pageRange{.page = Page, .limit = Limit, .maxPages = 1};
    // Every page read holds an item, so the item bound bounds the pages too.
    return pageRange{.limit = Limit.value_or(kAllPageSize),
                     .maxPages = static_cast<std::int64_t>(kAllItemsLimit),
                     .maxItems = kAllItemsLimit};
  }
};

// What a list document adds, after the list, when paging or filter flags
// were given: "total_count" (the forge's X-Total-Count; left out when it sent
// none), "page" (the last page read), "has_more", and with --all
// "truncated". Without those flags it adds nothing.
struct listPagingOutput {
  std::optional<std::int64_t> TotalCount;
  std::optional<std::int64_t> Page;
  std::optional<bool> HasMore;
  std::optional<bool> Truncated;

  template <class F>
  void fields(F& f) {
    f.omitEmpty("total_count", TotalCount);
    f.omitEmpty("page", Page);
    f.omitEmpty("has_more", HasMore);
    f.omitEmpty("truncated", Truncated);
  }
};

// The view of a list command's document under a front end with a budget:
// its list paged by start and count, and, where the document says which page
// of the forge's list it holds, whether the forge has more and the page
// argument that fetches it.
inline viewSpec forgeListView(std::string key, std::string noun) {
  viewSpec v = listView(std::move(key), std::move(noun));
  v.pages = forgePages{.pageArgument = "page", .pageKey = "page", .hasMoreKey = "has_more", .totalKey = "total_count"};
  return v;
}

// The paging keys of a list read with `in`'s flags.
inline listPagingOutput pagingOutput(const pageWalk& list, const listPagingInput& in) {
  listPagingOutput out;
  out.TotalCount = list.totalCount;
  out.Page = list.lastPage;
  out.HasMore = list.hasMore;
  if (in.All) out.Truncated = list.truncated;
  return out;
}

}  // namespace vorn
