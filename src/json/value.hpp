#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace vorn::json {

struct Member;

// One parsed JSON value. Numbers keep their kind so that a float or an
// out-of-range integer can be refused by an integer field.
struct Value {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;         // Integer: negative whole numbers
  std::uint64_t unsignedValue = 0;  // Unsigned: non-negative whole numbers
  std::string text;                 // String: the text; Float: the number as written
  std::vector<Value> items;         // Array
  std::vector<Member> members;      // Object, in input order
};

// One member of an object: its key and its value. (A vector may hold a type
// that is complete only later; a pair of it may not.)
struct Member {
  std::string first;  // the key
  Value second;
};

// Which JSON text is accepted.
enum class ParseMode {
  // The first value of the input; whatever follows it is not read. Empty or
  // blank input is the error "EOF"; input cut off inside the value is
  // "unexpected EOF". (Reply bodies.)
  FirstValue,
  // Exactly one value with nothing but white space after it. (Files.)
  WholeInput,
};

// Parses JSON. Bytes that are not valid UTF-8 inside strings, and lone
// surrogate escapes, become U+FFFD. Error texts give byte offsets and never
// quote the input, so a secret in it cannot leak through them.
Result<Value> parse(std::string_view text, ParseMode mode);

// parse, failing for a value that would take more than `maxParsedBytes` of
// memory once built (a value costs some hundred bytes whatever its text):
// "JSON of N bytes would take more than M MiB parsed".
Result<Value> parse(std::string_view text, ParseMode mode, std::size_t maxParsedBytes);

// The member of an object named `key`, the last of several (as JavaScript's
// JSON.parse keeps the last); nullptr when there is none or `v` is no
// object.
const Value* member(const Value* v, std::string_view key);
Value* member(Value* v, std::string_view key);

// The byte offset of the first place inside a string where parse substitutes
// U+FFFD (a byte that is not valid UTF-8, a lone surrogate escape), or none
// when parse keeps every string as it is.
std::optional<std::size_t> unkeptTextOffset(std::string_view text);

// "object", "array", "string", "number", "bool" or "null".
const char* kindName(const Value& v);

}  // namespace vorn::json
