// The duration parser (the --timeout and --interval flags of `pr wait`)
// against a reference reading of the same notation in exact arithmetic, and
// its round trip with the formatter. The whole input is the flag's text; its
// first eight bytes are also read as a duration to format.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/duration.hpp"
#include "fuzz_support.hpp"

namespace {

using vorn::Duration;
using vorn::fuzz::require;
using int128 = __int128;

constexpr int128 kTwo63 = int128(1) << 63;
// Integer parts beyond this are all simply "too large".
constexpr int128 kHuge = int128(1) << 80;

// What the reference makes of a text: nothing when it is no duration, else
// the exact magnitude in nanoseconds (fraction digits past the 18th ignored,
// which is less than a nanosecond), whether it is negative, and how far the
// parser's floating-point fractions may stray from it.
struct Reading {
  int128 magnitude = 0;
  bool negative = false;
  int128 tolerance = 0;
};

std::optional<std::uint64_t> unitOf(std::string_view name) {
  if (name == "ns") return 1;
  if (name == "us" || name == "\u00b5s" || name == "\u03bcs") return 1000;
  if (name == "ms") return 1000000;
  if (name == "s") return 1000000000;
  if (name == "m") return 60ull * 1000000000;
  if (name == "h") return 3600ull * 1000000000;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<Reading> reference(std::string_view s) {
  Reading r;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    r.negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return r;
  if (s.empty()) return std::nullopt;
  while (!s.empty()) {
    int128 whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) whole = std::min(kHuge, whole * 10 + (s[i] - '0'));
    bool digits = i > 0;
    s.remove_prefix(i);
    int128 fraction = 0, scale = 1;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t k = 0;
      for (; k < s.size() && isDigit(s[k]); ++k) {
        if (k < 18) {
          fraction = fraction * 10 + (s[k] - '0');
          scale *= 10;
        }
      }
      digits = digits || k > 0;
      s.remove_prefix(k);
    }
    if (!digits) return std::nullopt;
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    auto unit = unitOf(s.substr(0, u));
    if (!unit) return std::nullopt;
    s.remove_prefix(u);
    const int128 fractionNs = fraction * int128(*unit) / scale;
    r.magnitude = std::min(kHuge, r.magnitude + whole * int128(*unit) + fractionNs);
    r.tolerance += (fractionNs >> 50) + 2;
  }
  return r;
}

std::string show(int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  std::string out;
  for (; v != 0; v /= 10) out.insert(out.begin(), static_cast<char>('0' + (neg ? -(v % 10) : v % 10)));
  return neg ? "-" + out : out;
}

void checkRoundTrip(Duration d) {
  const std::string text = vorn::formatDuration(d);
  auto back = vorn::parseDuration(text);
  require(back.has_value() && *back == d, "a formatted duration parses back to itself", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = vorn::parseDuration(text);
  const auto expected = reference(text);

  if (!expected) {
    require(!parsed.has_value(), "text that is no duration is refused", text);
  } else {
    const int128 limit = expected->negative ? kTwo63 : kTwo63 - 1;
    const int128 exact = expected->negative ? -expected->magnitude : expected->magnitude;
    if (expected->magnitude > limit + expected->tolerance) {
      require(!parsed.has_value(), "a duration beyond 64-bit nanoseconds is refused", text);
    } else if (expected->magnitude + expected->tolerance <= limit) {
      require(parsed.has_value(), "a duration within range is accepted", text);
    }
    if (parsed) {
      const int128 diff = int128(parsed->count()) - exact;
      if (diff > expected->tolerance || -diff > expected->tolerance) {
        vorn::fuzz::violated("the parsed value is the text's value",
                             std::string(text) + " gave " + show(parsed->count()) + ", expected " + show(exact));
      }
    }
  }
  if (parsed) checkRoundTrip(*parsed);

  if (size >= 8) {
    std::int64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    checkRoundTrip(Duration(raw));
  }
  return 0;
}
