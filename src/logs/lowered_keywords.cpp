#include "logs/lowered_keywords.hpp"

namespace vorn {

namespace {

// For each lower-case ASCII character, the keywords that begin with it.
constexpr auto kStarting = [] {
  std::array<KeywordSet, 128> table{};
  for (std::size_t k = 0; k < kKeywordTexts.size(); ++k) {
    table[static_cast<unsigned char>(kKeywordTexts[k][0])] |= KeywordSet{1} << k;
  }
  return table;
}();

constexpr unsigned char lowerASCII(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The character at text[at] lower-cased when that gives an ASCII character,
// with the number of bytes it takes; 0 bytes when it is not such a character.
struct Folded {
  unsigned char c;
  std::size_t size;
};

Folded foldAt(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) return {lowerASCII(b), 1};
  if (b == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x84 &&
      static_cast<unsigned char>(text[at + 2]) == 0xAA) {
    return {'k', 3};  // U+212A KELVIN SIGN
  }
  if (b == 0xC4 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xB0) {
    return {'i', 2};  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE
  }
  return {0, 0};
}

bool matchesAt(std::string_view text, std::size_t at, std::string_view word) {
  for (char w : word) {
    if (at >= text.size()) return false;
    auto f = foldAt(text, at);
    if (f.size == 0 || f.c != static_cast<unsigned char>(w)) return false;
    at += f.size;
  }
  return true;
}

}  // namespace

KeywordSet loweredKeywords(std::string_view text, const KeywordFilter& filter, KeywordSet enough) {
  KeywordSet found = 0;
  if (text.size() < 2) return found;  // every keyword is longer
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    // Stepping one byte at a time is exact: a byte inside a multi-byte
    // sequence is neither ASCII nor the lead byte of U+212A or U+0130.
    if (!filter.mayStart(bytes[at], bytes[at + 1])) continue;
    auto f = foldAt(text, at);
    if (f.size == 0) continue;
    KeywordSet candidates = kStarting[f.c] & filter.wanted & ~found;
    while (candidates != 0) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(candidates));
      candidates &= candidates - 1;
      if (matchesAt(text, at, kKeywordTexts[k])) found |= KeywordSet{1} << k;
    }
    if (found == filter.wanted || (found & enough) != 0) break;
  }
  return found;
}

bool loweredStartsWith(std::string_view text, std::string_view prefix) { return matchesAt(text, 0, prefix); }

}  // namespace vorn
