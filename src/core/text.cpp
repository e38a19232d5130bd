#include "core/text.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <utf8proc.h>

namespace vorn {

// `i` must be below s.size(), as the first byte is read unchecked. An error consumes just one
// byte, so decoding resumes at the next one and a valid character after a broken sequence is not
// lost.
DecodedRune decodeRune(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // Gives the six payload bits of a continuation byte, or -1 when the text ends early or the byte
  // is of another kind, so truncated and malformed sequences share one path.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  // C0 and C1 are left out because they could only start overlong forms of ASCII. Example: C3 A9
  // gives (3 << 6) | 0x29 = U+00E9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x1F) << 6) | c1), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    // Reject overlong forms (E0 80..9F) and surrogates (ED A0..BF).
    if ((b0 == 0xE0 && c1 < 0x20) || (b0 == 0xED && c1 >= 0x20)) return {kRuneError, 1};
    int c2 = cont(2);
    if (c2 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2), 3};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1);
    if (c1 < 0) return {kRuneError, 1};
    // Reject overlong forms (F0 80..8F) and values above U+10FFFF (F4 90..).
    if ((b0 == 0xF0 && c1 < 0x10) || (b0 == 0xF4 && c1 >= 0x10)) return {kRuneError, 1};
    int c2 = cont(2);
    if (c2 < 0) return {kRuneError, 1};
    int c3 = cont(3);
    if (c3 < 0) return {kRuneError, 1};
    return {static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3), 4};
  }
  // A continuation byte with no lead, or C0, C1 and F5 to FF, which start no valid sequence.
  return {kRuneError, 1};
}

void appendRune(std::string& out, char32_t r) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so kRuneError is written in
  // their place.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

bool isSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  auto asciiSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t start = 0;
  while (start < s.size()) {
    const auto c = static_cast<unsigned char>(s[start]);
    if (c < 0x80) {
      if (!asciiSpace(c)) break;
      ++start;
      continue;
    }
    auto d = decodeRune(s, start);
    if (d.size == 1 && d.rune == kRuneError) break;
    if (!isSpace(d.rune)) break;
    start += static_cast<std::size_t>(d.size);
  }
  std::size_t end = s.size();
  while (end > start) {
    const auto c = static_cast<unsigned char>(s[end - 1]);
    if (c < 0x80) {
      if (!asciiSpace(c)) break;
      --end;
      continue;
    }
    // Step back to the start of the last sequence (at most four bytes).
    std::size_t back = end - 1;
    while (back > start && end - back < 4 && (static_cast<unsigned char>(s[back]) & 0xC0) == 0x80) --back;
    auto d = decodeRune(s, back);
    // The decoded character must end exactly at `end`. For C2 A0 80 the step back reaches C2,
    // whose character is two bytes long, so the stray 80 stops the trimming.
    if (back + static_cast<std::size_t>(d.size) != end || (d.size == 1 && d.rune == kRuneError)) break;
    if (!isSpace(d.rune)) break;
    end = back;
  }
  return s.substr(start, end - start);
}

static utf8proc_category_t category(char32_t r) { return utf8proc_category(static_cast<utf8proc_int32_t>(r)); }

bool isLetter(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  switch (category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool isPrint(char32_t r) {
  // The ASCII space counts as printable, while other spaces, such as U+00A0, fall under ZS below
  // and do not.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (category(r)) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
      return false;
    default:
      return true;
  }
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      ++i;
      continue;
    }
    auto d = decodeRune(s, i);
    if (d.size == 1 && d.rune == kRuneError) {
      // A malformed byte is copied unchanged, not replaced.
      out.push_back(s[i]);
    } else {
      appendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune))));
    }
    i += static_cast<std::size_t>(d.size);
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto ra = decodeRune(a, i);
    auto rb = decodeRune(b, j);
    i += static_cast<std::size_t>(ra.size);
    j += static_cast<std::size_t>(rb.size);
    if (ra.rune == rb.rune) continue;
    auto la = utf8proc_tolower(static_cast<utf8proc_int32_t>(ra.rune));
    auto lb = utf8proc_tolower(static_cast<utf8proc_int32_t>(rb.rune));
    if (la == lb) continue;
    // Some pairs share only their upper case: σ and ς are both lower case already, but both map to
    // Σ.
    if (utf8proc_toupper(static_cast<utf8proc_int32_t>(ra.rune)) ==
        utf8proc_toupper(static_cast<utf8proc_int32_t>(rb.rune)))
      continue;
    return false;
  }
  return i == a.size() && j == b.size();
}

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    auto d = decodeRune(s, i);
    // ASCII was passed above, so size 1 here can only be an error.
    if (d.size == 1) return false;
    i += static_cast<std::size_t>(d.size);
  }
  return true;
}

std::size_t countByte(std::string_view s, char c) {
  std::size_t n = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  while (i + 16 <= s.size()) {
    // Up to 255 blocks add into byte lanes (each match subtracts -1) before
    // the lanes are summed.
    __m128i lanes = _mm_setzero_si128();
    // A lane is one byte and would wrap to 0 at the 256th match. 10000 bytes make 625 blocks,
    // summed in rounds of 255, 255 and 115.
    const std::size_t blocks = std::min<std::size_t>(255, (s.size() - i) / 16);
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, wanted));
    }
    // Adds the lanes of each eight-byte half into its own total, at most 8 * 255 = 2040, so
    // reading the low 16 bits of the upper half loses nothing.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < s.size(); ++i) n += s[i] == c ? 1 : 0;
  return n;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// `sep` must not be empty, since `start` moves on by its length. Empty pieces are kept: "a,,b"
// split at "," gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace vorn
