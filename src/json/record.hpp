#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vorn::json {

// A record declares its fields once, in output order, in a member template
//
//   template <class F> void fields(F& f) {
//     f.embed(Envelope);             // the embedded record's keys come first
//     f("id", ID);                   // always written
//     f.omitEmpty("issues", Issues);  // written only when non-empty
//     f.decodeOnly("status", Word);  // read from replies, never written
//   }
//
// and that one list drives both the output writer and the reply decoder. A
// record may also have `void afterDecode()`, which the decoder calls once
// the record's members are decoded.
// Conventions: std::optional<bool> for a nullable boolean (null when absent);
// std::optional<std::vector<T>> where an absent list (null) differs from an
// empty one ([]); std::optional<T> for a reference to a record.

namespace detail {
struct Probe {
  template <class V>
  void operator()(std::string_view, V&) {}
  template <class V>
  void omitEmpty(std::string_view, V&) {}
  template <class V>
  void decodeOnly(std::string_view, V&) {}
  template <class R>
  void embed(R&) {}
};
}  // namespace detail

template <class T>
concept Record = requires(T& t, detail::Probe& p) { t.fields(p); };

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// The empty value of a field marked omit-when-empty: "", false, 0, an absent
// optional, an empty list or map.
template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, bool>)
    return !v;
  else if constexpr (std::is_arithmetic_v<T>)
    return v == 0;
  else if constexpr (IsOptional<T>::value)
    return !v.has_value();
  else if constexpr (requires { v.empty(); })
    return v.empty();
  else
    static_assert(sizeof(T) == 0, "no empty value for this field type");
}

}  // namespace vorn::json
