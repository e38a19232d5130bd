#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vorn {

// The lower-case ASCII keywords that the log digest looks for in the Unicode
// lower-cased form of a text. They are found in one pass over the text's own
// bytes, without building that form: a keyword is ASCII, so it can only match
// characters that lower-case to ASCII, which are the ASCII characters
// themselves, U+212A KELVIN SIGN (to "k") and U+0130 (to "i").
enum class Keyword : unsigned {
  Error,
  Failed,
  Failure,
  Panic,
  ExitStatus,
  NotFound,
  NoSuchFile,
  PermissionDenied,
  Cannot,
  Undefined,
  Unsupported,
  TimedOut,
  Timeout,
  WarningColon,
  Warning,
  JobSucceeded,
  JobFailed,
  JobCancelled,
  Count,
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Keyword::Count)> kKeywordTexts = {
    "error",         "failed",       "failure",           "panic",    "exit status",
    "not found",     "no such file", "permission denied", "cannot",   "undefined",
    "unsupported",   "timed out",    "timeout",           "warning:", "warning",
    "job succeeded", "job failed",   "job cancelled",
};

// A set of keywords, one bit each.
using KeywordSet = std::uint32_t;

constexpr KeywordSet keywordBit(Keyword k) { return KeywordSet{1} << static_cast<unsigned>(k); }

template <class... K>
constexpr KeywordSet keywordSet(K... k) {
  return (keywordBit(k) | ...);
}

// A set of keywords with the pairs of bytes that can begin one of them in a
// text before lower-casing, so that a scan looks at most positions only once.
struct KeywordFilter {
  KeywordSet wanted = 0;
  std::array<std::uint64_t, 1024> pairs{};  // one bit per pair: first byte | second byte << 8

  constexpr bool mayStart(unsigned char first, unsigned char second) const {
    const unsigned pair = first | (unsigned{second} << 8);
    return (pairs[pair >> 6] >> (pair & 63)) & 1;
  }
};

namespace detail {
// The bytes that can stand for lower-case ASCII character c at the start of
// a character: c, its upper case, and the lead byte of U+212A or U+0130.
constexpr int leadBytes(char c, unsigned char (&out)[3]) {
  int n = 0;
  out[n++] = static_cast<unsigned char>(c);
  if (c >= 'a' && c <= 'z') out[n++] = static_cast<unsigned char>(c - 32);
  if (c == 'k') out[n++] = 0xE2;
  if (c == 'i') out[n++] = 0xC4;
  return n;
}
}  // namespace detail

// The filter for the keywords of `wanted`.
constexpr KeywordFilter keywordFilter(KeywordSet wanted) {
  KeywordFilter f;
  f.wanted = wanted;
  auto set = [&](unsigned char a, unsigned char b) {
    const unsigned pair = a | (unsigned{b} << 8);
    f.pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
  };
  for (std::size_t k = 0; k < kKeywordTexts.size(); ++k) {
    if (((wanted >> k) & 1) == 0) continue;
    const std::string_view w = kKeywordTexts[k];
    unsigned char firsts[3], seconds[3];
    const int nf = detail::leadBytes(w[0], firsts);
    const int ns = detail::leadBytes(w[1], seconds);
    for (int i = 0; i < nf; ++i) {
      // A first character of several bytes is told by its own second byte.
      if (firsts[i] == 0xE2)
        set(0xE2, 0x84);
      else if (firsts[i] == 0xC4)
        set(0xC4, 0xB0);
      else
        for (int j = 0; j < ns; ++j) set(firsts[i], seconds[j]);
    }
  }
  return f;
}

// The keywords of the filter that the lower-cased text contains. The scan
// ends early once it has found them all, or any keyword of `enough`.
KeywordSet loweredKeywords(std::string_view text, const KeywordFilter& filter, KeywordSet enough = 0);

// True when the lower-cased text begins with `prefix` (lower-case ASCII).
bool loweredStartsWith(std::string_view text, std::string_view prefix);

}  // namespace vorn
