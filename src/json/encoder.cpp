#include "json/encoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"
#include "json/value.hpp"

namespace vorn::json {

namespace {

// The bytes that cannot be copied as they are: controls, the quote, the
// backslash, "<", ">", "&", and every non-ASCII byte (checked for validity
// and for U+2028/U+2029).
constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  }
  return table;
}();

// The position of the first special byte of s at or after `from`, or the
// size of s, a byte at a time.
std::size_t plainUntilByBytes(std::string_view s, std::size_t from) {
  while (from < s.size() && !kSpecial[static_cast<unsigned char>(s[from])]) ++from;
  return from;
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes at p that is special.
unsigned specialMask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes, every byte from 0x80 up is below 0x20 too.
  __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  for (char c : {'"', '\\', '<', '>', '&'}) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// The position of the first special byte of s at or after `from`, or the
// size of s. Log text is mostly plain ASCII, so it is scanned 16 bytes at a
// time where the processor allows.
std::size_t plainUntil(std::string_view s, std::size_t from) {
#if defined(__SSE2__)
  const std::size_t n = s.size();
  // Short texts (keys, numbers as text) are done a byte at a time.
  if (n < 16) return plainUntilByBytes(s, from);
  std::size_t i = from;
  for (; i + 16 <= n; i += 16) {
    if (unsigned mask = specialMask(s.data() + i)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i == n) return n;
  // The last few bytes: the 16 that end the text, those already seen shifted out.
  const unsigned mask = specialMask(s.data() + n - 16) >> (16 - (n - i));
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
#else
  return plainUntilByBytes(s, from);
#endif
}

// Appends the escaped form of the special byte s[i] (or of the character it
// begins) and returns the position after it.
std::size_t appendSpecial(std::string& out, std::string_view s, std::size_t i) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(s[i]);
  if (c >= 0x80) {
    auto d = decodeRune(s, i);
    if (d.size == 1) {
      out.append("\\ufffd");
    } else if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(d.rune == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out.append(s.data() + i, static_cast<std::size_t>(d.size));
    }
    return i + static_cast<std::size_t>(d.size);
  }
  switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\b': out.append("\\b"); break;
    case '\t': out.append("\\t"); break;
    case '\n': out.append("\\n"); break;
    case '\f': out.append("\\f"); break;
    case '\r': out.append("\\r"); break;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
  return i + 1;
}

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  for (;;) {
    const std::size_t end = plainUntil(s, i);
    out.append(s.data() + i, end - i);
    if (end == s.size()) break;
    i = appendSpecial(out, s, end);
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

void Encoder::integer(std::int64_t v) {
  element();
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
  out_.append(digits, static_cast<std::size_t>(end - digits));
}

void Encoder::newline() {
  if (!indent_) return;
  // A line feed and the indentation of up to 31 levels in one piece.
  static const std::string kIndents = "\n" + std::string(62, ' ');
  const std::size_t width = 1 + counts_.size() * 2;
  if (width <= kIndents.size()) {
    out_.append(kIndents.data(), width);
  } else {
    out_.push_back('\n');
    out_.append(counts_.size() * 2, ' ');
  }
}

void Encoder::element() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  newline();
}

void Encoder::key(std::string_view k) {
  const bool first = counts_.back()++ == 0;
  afterKey_ = true;
  // A key is short and plain (a record's field name): the separator, the
  // line break, the quoted key and the colon go out in one piece.
  const std::size_t indent = indent_ ? counts_.size() * 2 : 0;
  char piece[128];
  if (indent + k.size() + 6 > sizeof piece || plainUntilByBytes(k, 0) != k.size()) {
    if (!first) out_.push_back(',');
    newline();
    appendString(out_, k);
    out_.append(indent_ ? ": " : ":");
    return;
  }
  char* p = piece;
  if (!first) *p++ = ',';
  if (indent_) {
    *p++ = '\n';
    p = std::fill_n(p, indent, ' ');
  }
  *p++ = '"';
  p = std::copy(k.begin(), k.end(), p);
  *p++ = '"';
  *p++ = ':';
  if (indent_) *p++ = ' ';
  out_.append(piece, static_cast<std::size_t>(p - piece));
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
    case Value::Kind::Null: e.null(); break;
    case Value::Kind::Bool: e.boolean(v.boolean); break;
    case Value::Kind::Integer: e.integer(v.integer); break;
    case Value::Kind::Unsigned: e.raw(std::to_string(v.unsignedValue)); break;
    case Value::Kind::Float: e.raw(v.text); break;
    case Value::Kind::String: e.string(v.text); break;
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
