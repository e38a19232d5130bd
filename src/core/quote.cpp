/*
 * Builds an escaped, double-quoted copy of a text by decoding it one character at a time: bad
 * bytes and the named escapes are handled first, then printable characters are copied, and what is
 * left becomes a hex escape sized by its value.
 */
#include "core/quote.hpp"

#include "core/text.hpp"

namespace vorn {

namespace {

// Writes the low `digits` hex digits, highest first and zero padded: value 0x1B with 2 digits
// starts at shift 4 and gives "1b".
void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(value >> shift) & 0xF]);
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    auto d = decodeRune(s, i);
    std::string_view raw = s.substr(i, static_cast<std::size_t>(d.size));
    i += static_cast<std::size_t>(d.size);
    // The size tells a malformed byte from kRuneError properly encoded in the text.
    if (d.size == 1 && d.rune == kRuneError) {
      out.append("\\x");
      appendHex(out, static_cast<unsigned char>(raw[0]), 2);
      continue;
    }
    char32_t r = d.rune;
    switch (r) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\a':
        out.append("\\a");
        continue;
      case '\b':
        out.append("\\b");
        continue;
      case '\f':
        out.append("\\f");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\v':
        out.append("\\v");
        continue;
      default:
        break;
    }
    if (isPrint(r)) {
      out.append(raw);
    } else if (r < 0x20 || r == 0x7F) {
      out.append("\\x");
      appendHex(out, r, 2);
    } else if (r < 0x10000) {
      out.append("\\u");
      appendHex(out, r, 4);
    } else {
      out.append("\\U");
      appendHex(out, r, 8);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace vorn
