#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/io.hpp"

namespace vorn::json {

struct Value;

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
  void key(std::string_view k);

  void string(std::string_view s) { element(); appendString(out_, s); }
  void integer(std::int64_t v);
  void boolean(bool v) { element(); out_.append(v ? "true" : "false"); }
  void null() { element(); out_.append("null"); }
  // A value that is JSON text already: a number as the reader kept it, or a
  // value encoded earlier in this encoder's layout. It is not checked.
  void raw(std::string_view json) { element(); out_.append(json); }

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
  void element();
  void newline();
  // The width of a line break at the current depth (the line feed and two
  // spaces a level); 0 in the compact layout.
  std::size_t lineBreakWidth() const { return indent_ ? 1 + counts_.size() * 2 : 0; }
  // Writes that line break at p (indented layout only); returns its end.
  char* lineBreak(char* p) const;
  // Appends what `fill` writes, at most `most` bytes, at the pointer it is
  // given; `fill` returns the end of what it wrote.
  template <class Fill>
  void put(std::size_t most, Fill fill) {
    const std::size_t at = out_.size();
    out_.resize_and_overwrite(at + most, [&](char* base, std::size_t) {
      return static_cast<std::size_t>(fill(base + at) - base);
    });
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
