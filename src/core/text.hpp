#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr char32_t kRuneError = 0xFFFD;

// One decoded UTF-8 sequence: the code point and the number of bytes it took.
// A byte that does not start a valid sequence (overlong forms, surrogates and
// values above U+10FFFF included) decodes as U+FFFD with size 1.
struct DecodedRune {
  char32_t rune;
  int size;
};

// Decodes the sequence that starts at s[i]; i must be < s.size().
DecodedRune decodeRune(std::string_view s, std::size_t i);

// Appends the UTF-8 encoding of r (U+FFFD for values that cannot be encoded).
void appendRune(std::string& out, char32_t r);

// True for the white space that trimming removes: the ASCII blanks \t \n \v
// \f \r and space, U+0085, U+00A0 and the Unicode space separators.
bool isSpace(char32_t r);

// The text without leading and trailing white space (see isSpace). Bytes that
// are not valid UTF-8 are never white space.
std::string_view trimSpace(std::string_view s);

// Unicode letter (general category L*).
bool isLetter(char32_t r);

// Printable: Unicode letters, marks, numbers, punctuation, symbols, and the
// ASCII space.
bool isPrint(char32_t r);

// Simple (one-to-one) lower-case mapping of every code point; invalid bytes
// pass through unchanged.
std::string toLower(std::string_view s);

// Equal under simple Unicode case folding (the comparison used to match JSON
// keys to record fields when no exact match exists).
bool equalFold(std::string_view a, std::string_view b);

// True when every byte sequence of s is valid UTF-8.
bool validUTF8(std::string_view s);

// The number of bytes of s equal to c, counted 16 at a time where the
// processor allows.
std::size_t countByte(std::string_view s, char c);

// True for a non-empty text of ASCII digits only.
bool allDigits(std::string_view s);

// The parts of s between each occurrence of sep.
std::vector<std::string> split(std::string_view s, std::string_view sep);

// The parts joined with sep between them.
std::string join(const std::vector<std::string>& parts, std::string_view sep);

}  // namespace vorn
