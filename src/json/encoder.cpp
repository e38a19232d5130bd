#include "json/encoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"
#include "json/value.hpp"

namespace vorn::json {

namespace {

using detail::copyBytes;
using detail::kSpecial;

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
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(controls, quoteAmp), _mm256_or_si256(angles, backslash))));
}
#endif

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

// Whether the processor has AVX2, asked on the first string rather than at
// start-up.
bool haveAVX2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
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
      char* to = s.size() >= 32 && haveAVX2() ? escapeFromWide(s, i, end, base + at) : escapeFrom(s, i, end, base + at);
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
