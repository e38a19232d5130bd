#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/write.hpp"

namespace vorn::json {

// A record's compact JSON text with one of its top-level lists marked: where
// the list's brackets stand and where each item's text begins and ends. A
// front end that sends a range of the list splices the text; the record is
// encoded once.
struct MarkedList {
  std::string text;
  bool found = false;                                      // the record printed a list under the key
  std::size_t open = 0;                                    // the offset of its "["
  std::size_t close = 0;                                   // the offset of its "]"
  std::vector<std::pair<std::size_t, std::size_t>> items;  // each item's [begin, end)
};

namespace detail {

template <class T>
struct IsOptionalRange : std::false_type {};
template <class T>
  requires std::ranges::range<T>
struct IsOptionalRange<std::optional<T>> : std::true_type {};

// EncodeFields, but the list under `key` is written item by item with its
// places noted.
struct MarkFields {
  Encoder& e;
  std::string_view key;
  MarkedList& marks;

  template <class V>
  void operator()(std::string_view k, const V& v) {
    if (k == key) {
      if constexpr (std::ranges::range<V> && !std::is_convertible_v<const V&, std::string_view> && !kIsObject<V>) {
        return mark(k, v);
      } else if constexpr (IsOptionalRange<V>::value) {
        if (v) return mark(k, *v);
      }
    }
    e.key(k);
    encode(e, v);
  }
  template <class V>
  void omitEmpty(std::string_view k, const V& v) {
    if (!isEmpty(v)) (*this)(k, v);
  }
  template <class V>
  void decodeOnly(std::string_view, const V&) {}
  template <class R>
  void embed(const R& r) {
    const_cast<R&>(r).fields(*this);
  }

  template <class L>
  void mark(std::string_view k, const L& list) {
    e.key(k);
    e.beginArray();
    marks.found = true;
    marks.open = e.text().size() - 1;
    for (const auto& item : list) {
      std::size_t begin = e.text().size();
      encode(e, item);
      if (e.text()[begin] == ',') ++begin;
      marks.items.emplace_back(begin, e.text().size());
    }
    e.endArray();
    marks.close = e.text().size() - 1;
  }
};

}  // namespace detail

// The compact text of `record` with its top-level list `key` marked; found is
// false when the record prints no list there (an absent one prints null).
template <class T>
MarkedList encodeMarked(const T& record, std::string_view key) {
  MarkedList marks;
  Encoder e(Layout::Compact);
  e.beginObject();
  detail::MarkFields f{e, key, marks};
  const_cast<T&>(record).fields(f);
  e.endObject();
  marks.text = std::move(e.text());
  return marks;
}

}  // namespace vorn::json
