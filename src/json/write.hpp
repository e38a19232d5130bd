#pragma once

#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/io.hpp"
#include "json/encoder.hpp"
#include "json/record.hpp"

namespace vorn {

namespace json {

// JSON text encoded already (a document carried inside a message), written as
// it is; empty: nothing to write, for an omit-when-empty field.
struct RawJSON {
  std::string text;
  bool empty() const { return text.empty(); }
};

// An object whose members keep the order they are listed in.
template <class T>
using OrderedObject = std::vector<std::pair<std::string, T>>;

// The types written as an object: string-keyed maps and ordered objects.
template <class T>
struct IsObject : std::false_type {};
template <class T>
struct IsObject<std::map<std::string, T>> : std::true_type {};
template <class T>
struct IsObject<std::vector<std::pair<std::string, T>>> : std::true_type {};
template <class T>
inline constexpr bool kIsObject = IsObject<T>::value;

template <class T>
void encode(Encoder& e, const T& v);

struct EncodeFields {
  Encoder& e;
  template <class V>
  void operator()(std::string_view key, const V& v) {
    e.key(key);
    encode(e, v);
  }
  template <class V>
  void omitEmpty(std::string_view key, const V& v) {
    if (!isEmpty(v)) (*this)(key, v);
  }
  template <class V>
  void decodeOnly(std::string_view, const V&) {}
  template <class R>
  void embed(const R& r) {
    const_cast<R&>(r).fields(*this);
  }
};

// Writes v as JSON: booleans, integers, strings, parsed values, optionals (null when absent),
// string-keyed maps (objects in key order), vectors and other ranges
// (arrays), and records.
template <class T>
void encode(Encoder& e, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    e.boolean(v);
  } else if constexpr (std::is_same_v<T, RawJSON>) {
    e.raw(v.text);
  } else if constexpr (std::is_same_v<T, Value>) {
    encodeValue(e, v);
  } else if constexpr (std::is_integral_v<T>) {
    e.integer(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    e.string(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v)
      encode(e, *v);
    else
      e.null();
  } else if constexpr (kIsObject<T>) {
    e.beginObject();
    for (const auto& [k, item] : v) {
      e.key(k);
      encode(e, item);
    }
    e.endObject();
  } else if constexpr (std::ranges::range<T>) {
    e.beginArray();
    for (const auto& item : v) {
      encode(e, item);
      e.flushIfLarge();
    }
    e.endArray();
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    e.beginObject();
    EncodeFields f{e};
    // The visitor only reads; fields() is shared with the decoder and so not const.
    const_cast<T&>(v).fields(f);
    e.endObject();
  }
}

// v as compact JSON: no indentation and no final line feed (request bodies).
template <class T>
std::string encodeCompact(const T& v) {
  Encoder e(Layout::Compact);
  encode(e, v);
  return std::move(e.text());
}

// v as indented JSON with one final line feed (output documents, the token file).
template <class T>
std::string encodeIndented(const T& v) {
  Encoder e(Layout::Indented);
  encode(e, v);
  e.text().push_back('\n');
  return std::move(e.text());
}

}  // namespace json

// Writes one output document for v: two-space indentation, keys in declared
// order, one final line feed. A large document reaches `out` in pieces as it
// is produced. The error is the first write's failure, if any.
template <class T>
Status writeJSON(Writer& out, const T& v) {
  json::Encoder e(json::Layout::Indented, &out);
  json::encode(e, v);
  e.text().push_back('\n');
  return e.finish();
}

}  // namespace vorn
