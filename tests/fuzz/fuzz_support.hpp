#pragma once

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace vorn::fuzz {

// Ends the run as a crash, which libFuzzer records with its input: a
// property did not hold. `detail` is printed escaped.
[[noreturn]] inline void violated(std::string_view property, std::string_view detail = "") {
  std::fprintf(stderr, "property violated: %.*s\n", static_cast<int>(property.size()), property.data());
  if (!detail.empty()) {
    std::string shown;
    for (unsigned char c : detail.substr(0, 4096)) {
      if (c >= 0x20 && c < 0x7f && c != '\\') {
        shown.push_back(static_cast<char>(c));
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        shown += hex;
      }
    }
    std::fprintf(stderr, "detail: %s\n", shown.c_str());
  }
  std::abort();
}

// Ends the run as a crash when a property does not hold. A detail that is
// costly to build is better handed to violated() behind an if.
inline void require(bool holds, std::string_view property, std::string_view detail = "") {
  if (!holds) violated(property, detail);
}

// The length of the UTF-8 sequence that starts at s[i] when it is valid
// (shortest form, no surrogate, at most U+10FFFF: the table of RFC 3629,
// section 4), else 0. Written from the RFC, apart from the program's own
// decoder, so that the two check each other.
inline std::size_t validSequenceAt(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return k < s.size() && byte(k) >= lo && byte(k) <= hi; };
  const unsigned b = byte(i);
  if (b <= 0x7F) return 1;
  if (b >= 0xC2 && b <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b == 0xE0) return in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xED) return in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if (b == 0xF0) return in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  if (b == 0xF4) return in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The text with every byte that does not start a valid sequence replaced by
// U+FFFD, one replacement per byte.
inline std::string replaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = validSequenceAt(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

inline bool isValidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = validSequenceAt(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// True when `message` is one of the parser's or the record decoder's own
// texts: byte offsets, kinds and the record's snake_case keys, never a piece
// of the input. (Matched by RE2, which is not instrumented: a search for
// input pieces in the message would teach the fuzzer the message instead.)
inline bool isParseOrDecodeError(std::string_view message) {
  static const RE2 pattern(
      "EOF|unexpected EOF|unexpected end of JSON input|invalid JSON syntax at byte [0-9]+|"
      "JSON nested deeper than [0-9]+ levels|"
      "cannot decode (object|array|string|number|bool|null) "
      "into (bool|integer|integer out of range|string|array|object)"
      "( field \"[a-z_]+\")?");
  return RE2::FullMatch(re2::StringPiece(message.data(), message.size()), pattern);
}

// Parsed values equal in kind and content, members in order.
inline bool sameValue(const json::Value& a, const json::Value& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || a.integer != b.integer || a.unsignedValue != b.unsignedValue ||
      a.text != b.text || a.items.size() != b.items.size() || a.members.size() != b.members.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!sameValue(a.items[i], b.items[i])) return false;
  }
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    if (a.members[i].first != b.members[i].first || !sameValue(a.members[i].second, b.members[i].second)) return false;
  }
  return true;
}

}  // namespace vorn::fuzz
