#include "json/encoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/text.hpp"
#include "json/value.hpp"

namespace vorn::json {

namespace {

using detail::copyBytes;
using detail::kSpecial;

// Writes the escaped form of the special byte s[i] (or of the character it
// begins) at `to`, at most 6 bytes; returns the position after it in s and
// moves `to` past what it wrote.
std::size_t putSpecial(char*& to, std::string_view s, std::size_t i) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(s[i]);
  auto put = [&](std::string_view text) { to = copyBytes(to, text.data(), text.size()); };
  if (c >= 0x80) {
    auto d = decodeRune(s, i);
    if (d.size == 1) {
      put("\\ufffd");
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      put(d.rune == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      put(s.substr(i, static_cast<std::size_t>(d.size)));
    }
    return i + static_cast<std::size_t>(d.size);
  }
  switch (c) {
    case '"':
      put("\\\"");
      break;
    case '\\':
      put("\\\\");
      break;
    case '\b':
      put("\\b");
      break;
    case '\t':
      put("\\t");
      break;
    case '\n':
      put("\\n");
      break;
    case '\f':
      put("\\f");
      break;
    case '\r':
      put("\\r");
      break;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      put(std::string_view(escape, sizeof escape));
    }
  }
  return i + 1;
}

// The most bytes that one byte of a string can become: "\u00xx".
constexpr std::size_t kMostPerByte = 6;
// A string is escaped in pieces of this many input bytes, so that the room
// taken for the worst case stays small.
constexpr std::size_t kStringPiece = 4096;

// Escapes s from position i until i reaches `end` (the last character may
// run past it), writing at `to`; returns the end of what it wrote. Needs room
// for kMostPerByte bytes per input byte and 64 more. Text is mostly plain:
// each run of plain bytes is found with one search and copied whole. (Scans
// of 16 and 32 bytes at a time with SSE2 and AVX2 saved about a millisecond
// a MiB of log, less than the noise of one `pr logs` run, and were slower on
// text with many bytes to escape.)
char* escapeFrom(std::string_view s, std::size_t& i, std::size_t end, char* to) {
  const char* const text = s.data();
  while (i < end) {
    const char* special =
        std::find_if(text + i, text + end, [](char c) { return kSpecial[static_cast<unsigned char>(c)]; });
    const auto plain = static_cast<std::size_t>(special - (text + i));
    to = copyBytes(to, text + i, plain);
    i += plain;
    if (i < end) i = putSpecial(to, s, i);
  }
  return to;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t end = std::min(s.size(), i + kStringPiece);
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + (end - i) * kMostPerByte + 64, [&](char* base, std::size_t) {
      char* to = escapeFrom(s, i, end, base + at);
      return static_cast<std::size_t>(to - base);
    });
  }
  out.push_back('"');
}

Encoder::Encoder(Layout layout, Writer* sink) : indent_(layout == Layout::Indented), sink_(sink) {
  // Room for one piece and the item that ends it, taken once.
  if (sink_ != nullptr) out_.reserve(kFlushSize + kFlushSize / 4);
}

void Encoder::flushIfLarge() {
  if (sink_ != nullptr && out_.size() >= kFlushSize) (void)finish();
}

Status Encoder::finish() {
  if (sink_ == nullptr) return ok();
  if (sinkStatus_) sinkStatus_ = sink_->write(out_);
  out_.clear();
  return sinkStatus_;
}

void Encoder::keyEscaped(std::string_view k) {
  if (counts_.back()++ > 0) out_.push_back(',');
  afterKey_ = true;
  newline();
  appendString(out_, k);
  out_.append(indent_ ? ": " : ":");
}

void Encoder::open(char c) {
  element();
  out_.push_back(c);
  counts_.push_back(0);
}

void Encoder::close(char c) {
  int count = counts_.back();
  counts_.pop_back();
  if (count > 0) newline();
  out_.push_back(c);
}

void encodeValue(Encoder& e, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      e.null();
      break;
    case Value::Kind::Bool:
      e.boolean(v.boolean);
      break;
    case Value::Kind::Integer:
      e.integer(v.integer);
      break;
    case Value::Kind::Unsigned:
      e.raw(std::to_string(v.unsignedValue));
      break;
    case Value::Kind::Float:
      e.raw(v.text);
      break;
    case Value::Kind::String:
      e.string(v.text);
      break;
    case Value::Kind::Array:
      e.beginArray();
      for (const auto& item : v.items) encodeValue(e, item);
      e.endArray();
      break;
    case Value::Kind::Object:
      e.beginObject();
      for (const auto& [key, member] : v.members) {
        e.key(key);
        encodeValue(e, member);
      }
      e.endObject();
      break;
  }
}

}  // namespace vorn::json
