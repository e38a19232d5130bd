#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/io.hpp"

namespace vorn::json {

struct Value;

namespace detail {

// The bytes that a string literal cannot hold as they are: controls, the
// quote, the backslash, "<", ">", "&", and every non-ASCII byte (checked for
// validity and for U+2028/U+2029).
inline constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  }
  return table;
}();

// A line feed and the indentation of up to 31 levels.
inline constexpr auto kIndents = [] {
  std::array<char, 63> text{};
  text.fill(' ');
  text[0] = '\n';
  return text;
}();

// Copies n bytes without a call into the C library when n is small, as the
// encoder's pieces (keys, indentation, numbers, short values) mostly are.
// Reads and writes only the n bytes.
inline char* copyBytes(char* to, const char* from, std::size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);
  } else if (n >= 16) {
    __builtin_memcpy(to, from, 16);
    __builtin_memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    __builtin_memcpy(to, from, 8);
    __builtin_memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    __builtin_memcpy(to, from, 4);
    __builtin_memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
  return to + n;
}

}  // namespace detail

// Appends s as a JSON string literal: quotes, \" and \\, \b \t \n \f \r, other
// controls as \u00xx, "<" ">" "&" and U+2028/U+2029 as \u escapes, and each
// byte that is not valid UTF-8 as \ufffd.
void appendString(std::string& out, std::string_view s);

// How a JSON text is laid out.
enum class Layout {
  Indented,  // two spaces per level, one member or element a line (output documents)
  Compact,   // no white space at all (request bodies)
};

// Builds one JSON text into a string. With a sink, the text is handed to the
// sink in large pieces as it grows, so a document of many megabytes never
// sits in memory whole; the first failed write is kept and ends the output.
class Encoder {
 public:
  explicit Encoder(Layout layout, Writer* sink = nullptr);

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // The key of the next object member.
  void key(std::string_view k) {
    for (char c : k) {
      if (detail::kSpecial[static_cast<unsigned char>(c)]) return keyEscaped(k);
    }
    // A key is short and plain (a record's field name): the separator, the
    // line break, the quoted key and the colon go out in one piece.
    const bool first = counts_.back()++ == 0;
    afterKey_ = true;
    put(1 + lineBreakWidth() + k.size() + 4, [&](char* p) {
      if (!first) *p++ = ',';
      if (indent_) p = lineBreak(p);
      *p++ = '"';
      p = detail::copyBytes(p, k.data(), k.size());
      *p++ = '"';
      *p++ = ':';
      if (indent_) *p++ = ' ';
      return p;
    });
  }

  void string(std::string_view s) {
    element();
    appendString(out_, s);
  }
  void integer(std::int64_t v) {
    element();
    put(24, [&](char* p) { return std::to_chars(p, p + 24, v).ptr; });
  }
  void boolean(bool v) {
    element();
    out_.append(v ? "true" : "false");
  }
  void null() {
    element();
    out_.append("null");
  }
  // A value that is JSON text already: a number as the reader kept it, or a
  // value encoded earlier in this encoder's layout. It is not checked.
  void raw(std::string_view json) {
    element();
    out_.append(json);
  }

  std::string& text() { return out_; }

  // Hands the buffered text to the sink once it is large; no-op without a sink.
  void flushIfLarge();
  // Hands the rest to the sink; the result is that of all the sink's writes.
  Status finish();

 private:
  void open(char c);
  void close(char c);
  // Starts a value: after a key nothing, inside an array the separator and
  // the new line, at the top level nothing.
  void element() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (counts_.empty()) return;
    const bool comma = counts_.back()++ > 0;
    put(1 + lineBreakWidth(), [&](char* p) {
      if (comma) *p++ = ',';
      return indent_ ? lineBreak(p) : p;
    });
  }
  void newline() {
    if (indent_) put(lineBreakWidth(), [&](char* p) { return lineBreak(p); });
  }
  // key() for a key that needs escaping.
  void keyEscaped(std::string_view k);
  // The width of a line break at the current depth (the line feed and two
  // spaces a level); 0 in the compact layout.
  std::size_t lineBreakWidth() const { return indent_ ? 1 + counts_.size() * 2 : 0; }
  // Writes that line break at p (indented layout only); returns its end.
  char* lineBreak(char* p) const {
    const std::size_t width = lineBreakWidth();
    if (width <= detail::kIndents.size()) return detail::copyBytes(p, detail::kIndents.data(), width);
    *p++ = '\n';
    return std::fill_n(p, width - 1, ' ');
  }
  // Appends what `fill` writes, at most `most` bytes, at the pointer it is
  // given; `fill` returns the end of what it wrote.
  template <class Fill>
  void put(std::size_t most, Fill fill) {
    const std::size_t at = out_.size();
    out_.resize_and_overwrite(
        at + most, [&](char* base, std::size_t) { return static_cast<std::size_t>(fill(base + at) - base); });
  }

  // The sink gets the text in pieces of about this size.
  static constexpr std::size_t kFlushSize = std::size_t{256} * 1024;

  bool indent_;
  bool afterKey_ = false;
  std::vector<int> counts_;  // elements written so far at each open level
  std::string out_;
  Writer* sink_;
  Status sinkStatus_;
};

// Writes a parsed value: members in their order, numbers as they were read.
void encodeValue(Encoder& e, const Value& v);

}  // namespace vorn::json
