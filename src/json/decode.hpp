#pragma once

#include <limits>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace vorn::json {

// Decoding rules: object members are matched to a record's fields by key, an
// exact match first, else one that ignores letter case; members the record
// lacks are ignored; a missing member or null keeps the field as it was; a
// value of the wrong type, or a number that does not fit, is an error. Error
// texts name the record's keys, never the input's values.
template <class T>
Status decodeValue(const Value& v, T& out, std::string_view where);

namespace detail {

inline std::unexpected<Error> typeError(const Value& v, std::string_view target, std::string_view where) {
  std::string msg = "cannot decode ";
  msg.append(kindName(v)).append(" into ").append(target);
  if (!where.empty()) msg.append(" field \"").append(where).append("\"");
  return fail(std::move(msg));
}

// How a member key is matched to a field's key: exactly (the first pass), or
// ignoring letter case (the second).
enum class KeyMatch { Exact, Folded };

// Finds the field for one member key and decodes the member's value into it.
struct MemberDecoder {
  std::string_view key;
  const Value* value;
  KeyMatch match;
  bool found = false;
  Status status;

  template <class V>
  void operator()(std::string_view name, V& field) {
    if (found) return;
    if (match == KeyMatch::Exact ? name != key : !equalFold(name, key)) return;
    found = true;
    status = decodeValue(*value, field, name);
  }
  template <class V>
  void omitEmpty(std::string_view name, V& field) {
    (*this)(name, field);
  }
  template <class V>
  void decodeOnly(std::string_view name, V& field) {
    (*this)(name, field);
  }
  template <class R>
  void embed(R& r) {
    r.fields(*this);
  }
};

}  // namespace detail

template <class T>
Status decodeValue(const Value& v, T& out, std::string_view where) {
  using K = Value::Kind;
  if constexpr (IsOptional<T>::value) {
    if (v.kind == K::Null) {
      out.reset();
      return ok();
    }
    typename T::value_type inner{};
    if (out) inner = *out;
    TRY(decodeValue(v, inner, where));
    out = std::move(inner);
    return ok();
  } else {
    if (v.kind == K::Null) {
      if constexpr (IsVector<T>::value || IsMap<T>::value) out.clear();
      return ok();
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (v.kind != K::Bool) return detail::typeError(v, "bool", where);
      out = v.boolean;
    } else if constexpr (std::is_integral_v<T>) {
      if (v.kind == K::Integer) {
        if (v.integer < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
          return detail::typeError(v, "integer out of range", where);
        out = static_cast<T>(v.integer);
      } else if (v.kind == K::Unsigned) {
        if (v.unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return detail::typeError(v, "integer out of range", where);
        out = static_cast<T>(v.unsignedValue);
      } else {
        return detail::typeError(v, "integer", where);
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (v.kind != K::String) return detail::typeError(v, "string", where);
      out = v.text;
    } else if constexpr (IsVector<T>::value) {
      if (v.kind != K::Array) return detail::typeError(v, "array", where);
      out.clear();
      out.reserve(v.items.size());
      for (const auto& item : v.items) {
        typename T::value_type element{};
        TRY(decodeValue(item, element, where));
        out.push_back(std::move(element));
      }
    } else if constexpr (IsMap<T>::value) {
      if (v.kind != K::Object) return detail::typeError(v, "object", where);
      for (const auto& [k, item] : v.members) {
        typename T::mapped_type element{};
        TRY(decodeValue(item, element, where));
        out[k] = std::move(element);
      }
    } else {
      static_assert(Record<T>, "no JSON form for this type");
      if (v.kind != K::Object) return detail::typeError(v, "object", where);
      for (const auto& [k, item] : v.members) {
        detail::MemberDecoder exact{k, &item, detail::KeyMatch::Exact};
        out.fields(exact);
        if (exact.found) {
          if (!exact.status) return exact.status;
          continue;
        }
        detail::MemberDecoder folded{k, &item, detail::KeyMatch::Folded};
        out.fields(folded);
        if (folded.found && !folded.status) return folded.status;
      }
      if constexpr (requires { out.afterDecode(); }) out.afterDecode();
    }
    return ok();
  }
}

// Parses `text` with `mode` and decodes the value into `out`.
template <class T>
Status decode(std::string_view text, T& out, ParseMode mode = ParseMode::FirstValue) {
  TRY_ASSIGN(auto value, parse(text, mode));
  return decodeValue(value, out, "");
}

}  // namespace vorn::json
