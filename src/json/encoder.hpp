#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::json {

// Appends s as a JSON string literal: quotes, \" and \\, \b \t \n \f \r, other
// controls as \u00xx, "<" ">" "&" and U+2028/U+2029 as \u escapes, and each
// byte that is not valid UTF-8 as \ufffd.
void appendString(std::string& out, std::string_view s);

// Builds one JSON text into a string, either indented by two spaces per level
// (output documents) or compact (request bodies).
class Encoder {
 public:
  explicit Encoder(bool indent) : indent_(indent) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // The key of the next object member.
  void key(std::string_view k);

  void string(std::string_view s) { element(); appendString(out_, s); }
  void integer(std::int64_t v) { element(); out_.append(std::to_string(v)); }
  void boolean(bool v) { element(); out_.append(v ? "true" : "false"); }
  void null() { element(); out_.append("null"); }

  std::string& text() { return out_; }

 private:
  void open(char c);
  void close(char c);
  // Starts a value: after a key nothing, inside an array the separator and
  // the new line, at the top level nothing.
  void element();
  void newline();

  bool indent_;
  bool afterKey_ = false;
  std::vector<int> counts_;  // elements written so far at each open level
  std::string out_;
};

}  // namespace vorn::json
