#include "json/encoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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
// One bit for each of the 16 bytes of v that is special.
inline unsigned specialMask(__m128i v) {
  // Compared as signed bytes, every byte from 0x80 up is below 0x20 too.
  // '"' (0x22) and '&' (0x26) are the bytes that OR 4 makes 0x26; "<"
  // (0x3C) and ">" (0x3E) those that OR 2 makes 0x3E.
  const __m128i controls = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quoteAmp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8(0x26));
  const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8(0x3E));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(controls, quoteAmp), _mm_or_si128(angles, backslash))));
}
#endif

#if defined(__x86_64__)
// The same for the 32 bytes of v, where the processor has AVX2.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned specialMaskWide(__m256i v) {
  const __m256i controls = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);
  const __m256i quoteAmp = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(4)), _mm256_set1_epi8(0x26));
  const __m256i angles = _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(2)), _mm256_set1_epi8(0x3E));
  const __m256i backslash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
  return static_cast<unsigned>(_mm256_movemask_epi8(
      _mm256_or_si256(_mm256_or_si256(controls, quoteAmp), _mm256_or_si256(angles, backslash))));
}
#endif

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
    case '"': put("\\\""); break;
    case '\\': put("\\\\"); break;
    case '\b': put("\\b"); break;
    case '\t': put("\\t"); break;
    case '\n': put("\\n"); break;
    case '\f': put("\\f"); break;
    case '\r': put("\\r"); break;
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
// for kMostPerByte bytes per input byte and 64 more.
char* escapeFrom(std::string_view s, std::size_t& i, std::size_t end, char* to) {
  while (i < end) {
#if defined(__SSE2__)
    // Log text is mostly plain ASCII: 16 bytes are checked and copied at
    // once, and only the part before a special byte counts.
    if (i + 16 <= s.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
      const unsigned mask = specialMask(v);
      if (mask == 0) {
        i += 16;
        to += 16;
        continue;
      }
      const auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
      i += plain;
      to += plain;
      i = putSpecial(to, s, i);
      continue;
    }
    if (s.size() >= 16) {
      // The last few bytes: the 16 that end the text, those already seen
      // shifted out.
      const std::size_t left = s.size() - i;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + s.size() - 16));
      const unsigned mask = specialMask(v) >> (16 - left);
      const std::size_t plain = mask != 0 ? static_cast<std::size_t>(__builtin_ctz(mask)) : left;
      to = copyBytes(to, s.data() + i, plain);
      i += plain;
      if (i < s.size()) i = putSpecial(to, s, i);
      continue;
    }
#endif
    if (kSpecial[static_cast<unsigned char>(s[i])]) {
      i = putSpecial(to, s, i);
    } else {
      *to++ = s[i++];
    }
  }
  return to;
}

#if defined(__x86_64__)
// escapeFrom 32 bytes at a time, for processors with AVX2.
[[gnu::target("avx2")]] char* escapeFromWide(std::string_view s, std::size_t& i, std::size_t end, char* to) {
  while (i < end && i + 32 <= s.size()) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    const unsigned mask = specialMaskWide(v);
    if (mask == 0) {
      i += 32;
      to += 32;
      continue;
    }
    const auto plain = static_cast<std::size_t>(__builtin_ctz(mask));
    i += plain;
    to += plain;
    i = putSpecial(to, s, i);
  }
  return escapeFrom(s, i, end, to);
}

const bool kHaveAVX2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t end = std::min(s.size(), i + kStringPiece);
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + (end - i) * kMostPerByte + 64, [&](char* base, std::size_t) {
#if defined(__x86_64__)
      char* to = kHaveAVX2 && s.size() >= 32 ? escapeFromWide(s, i, end, base + at) : escapeFrom(s, i, end, base + at);
#else
      char* to = escapeFrom(s, i, end, base + at);
#endif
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

void Encoder::integer(std::int64_t v) {
  element();
  put(24, [&](char* p) { return std::to_chars(p, p + 24, v).ptr; });
}

// A line feed and the indentation of up to 31 levels.
constexpr auto kIndents = [] {
  std::array<char, 63> text{};
  text.fill(' ');
  text[0] = '\n';
  return text;
}();

char* Encoder::lineBreak(char* p) const {
  const std::size_t width = lineBreakWidth();
  if (width <= kIndents.size()) return copyBytes(p, kIndents.data(), width);
  *p++ = '\n';
  return std::fill_n(p, width - 1, ' ');
}

void Encoder::newline() {
  if (!indent_) return;
  put(lineBreakWidth(), [&](char* p) { return lineBreak(p); });
}

void Encoder::element() {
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

void Encoder::key(std::string_view k) {
  const bool first = counts_.back()++ == 0;
  afterKey_ = true;
  if (plainUntilByBytes(k, 0) != k.size()) {
    if (!first) out_.push_back(',');
    newline();
    appendString(out_, k);
    out_.append(indent_ ? ": " : ":");
    return;
  }
  // A key is short and plain (a record's field name): the separator, the
  // line break, the quoted key and the colon go out in one piece.
  put(1 + lineBreakWidth() + k.size() + 4, [&](char* p) {
    if (!first) *p++ = ',';
    if (indent_) p = lineBreak(p);
    *p++ = '"';
    p = copyBytes(p, k.data(), k.size());
    *p++ = '"';
    *p++ = ':';
    if (indent_) *p++ = ' ';
    return p;
  });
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
