#pragma once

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

// A set of keywords, one bit each.
using KeywordSet = std::uint32_t;

constexpr KeywordSet keywordBit(Keyword k) { return KeywordSet{1} << static_cast<unsigned>(k); }

template <class... K>
constexpr KeywordSet keywordSet(K... k) {
  return (keywordBit(k) | ...);
}

// The keywords of `wanted` that the lower-cased text contains. The scan ends
// early once it has found every wanted keyword, or any keyword of `enough`.
KeywordSet loweredKeywords(std::string_view text, KeywordSet wanted, KeywordSet enough = 0);

// True when the lower-cased text begins with `prefix` (lower-case ASCII).
bool loweredStartsWith(std::string_view text, std::string_view prefix);

}  // namespace vorn
