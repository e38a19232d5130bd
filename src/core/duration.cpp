/*
 * Durations are turned into text such as "1h1m1.5s" and back. Both directions work on an unsigned
 * magnitude with the sign kept apart, because the lowest signed count has a magnitude, 2^63, that
 * no positive count can hold. The formatter builds its text from the right, smallest unit first,
 * while the parser adds up number and unit terms from the left and returns nullopt for malformed
 * or out-of-range text.
 */
#include "core/duration.hpp"

#include <array>
#include <cstdint>

namespace vorn {

namespace {

constexpr std::uint64_t kNanosecond = 1;
constexpr std::uint64_t kMicrosecond = 1000 * kNanosecond;
constexpr std::uint64_t kMillisecond = 1000 * kMicrosecond;
constexpr std::uint64_t kSecond = 1000 * kMillisecond;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;
// One more than the largest signed count, so only a negative duration may reach it.
constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;

// Writes the `prec` lowest decimal digits of v as a fraction (".5", nothing
// when they are all zero) in front of `out`, and returns v without them.
std::uint64_t prependFraction(std::string& out, std::uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  // Digits come out lowest first, and zeros are skipped until one is non-zero: 1500 with prec 3
  // gives ".5" and returns 1.
  for (int i = 0; i < prec; ++i) {
    auto digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) digits.insert(digits.begin(), digit);
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
  return v;
}

void prependInt(std::string& out, std::uint64_t v) { out.insert(0, std::to_string(v)); }

}  // namespace

std::string formatDuration(Duration d) {
  const auto count = d.count();
  const bool neg = count < 0;
  // Subtracting in unsigned arithmetic keeps the lowest count from overflowing on negation.
  std::uint64_t u = neg ? std::uint64_t(0) - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string out;
  if (u < kSecond) {
    int prec = 0;
    if (u == 0) return "0s";
    if (u < kMicrosecond) {
      out = "ns";
    } else if (u < kMillisecond) {
      prec = 3;
      out = "\u00b5s";
    } else {
      prec = 6;
      out = "ms";
    }
    u = prependFraction(out, u, prec);
    prependInt(out, u);
  } else {
    out = "s";
    // For 3661.5 s this leaves 3661: 1 goes before ".5s", then 61 minutes split into 1 and one
    // hour, giving "1h1m1.5s". Zero lower units stay, so an hour is "1h0m0s".
    u = prependFraction(out, u, 9);
    prependInt(out, u % 60);
    u /= 60;
    if (u > 0) {
      out.insert(0, "m");
      prependInt(out, u % 60);
      u /= 60;
      if (u > 0) {
        out.insert(0, "h");
        prependInt(out, u);
      }
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

std::optional<Duration> parseDuration(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign.
  if (s == "0") return Duration(0);
  if (s.empty()) return std::nullopt;

  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return std::nullopt;

    // Integer part; an overflow here is an error.
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Past this check v * 10 plus a digit is at most 2^63 + 8, which still fits in 64 unsigned
      // bits.
      if (v > (kLimit - 1) / 10) return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kLimit) return std::nullopt;
    }
    bool pre = i > 0;
    s.remove_prefix(i);

    // Fraction part; digits beyond what fits are read but dropped.
    std::uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      std::size_t k = 0;
      for (; k < s.size() && isDigit(s[k]); ++k) {
        // The loop goes on after an overflow so that the leftover digits are not taken for the
        // unit.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        std::uint64_t next = f * 10 + static_cast<std::uint64_t>(s[k] - '0');
        if (next > kLimit) {
          overflow = true;
          continue;
        }
        f = next;
        scale *= 10;
      }
      post = k > 0;
      s.remove_prefix(k);
    }
    // "1.s" and ".5s" pass, but a dot with no digit on either side fails.
    if (!pre && !post) return std::nullopt;

    // The unit runs up to the next digit or dot, so "1h30m" splits after "h", while a blank would
    // become part of the unit and fail.
    std::size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) return std::nullopt;
    std::string_view name = s.substr(0, u);
    s.remove_prefix(u);
    std::uint64_t unit;
    if (name == "ns")
      unit = kNanosecond;
    else if (name == "us" || name == "\u00b5s" || name == "\u03bcs")
      unit = kMicrosecond;
    else if (name == "ms")
      unit = kMillisecond;
    else if (name == "s")
      unit = kSecond;
    else if (name == "m")
      unit = kMinute;
    else if (name == "h")
      unit = kHour;
    else
      return std::nullopt;

    // Dividing first keeps the multiplication below from wrapping.
    if (v > kLimit / unit) return std::nullopt;
    v *= unit;
    if (f > 0) {
      // For "1.5h", f is 5 and scale 10, which adds half an hour in nanoseconds. The cast drops
      // any part below a nanosecond, so "1.5ns" gives 1.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return std::nullopt;
    }
    // Each term is at most 2^63, so the sum is checked before it can wrap.
    if (v > kLimit - total) return std::nullopt;
    total += v;
  }
  // Negative values return before the last range check because a total of exactly 2^63 is valid
  // for them.
  if (neg) return Duration(static_cast<std::int64_t>(std::uint64_t(0) - total));
  if (total > kLimit - 1) return std::nullopt;
  return Duration(static_cast<std::int64_t>(total));
}

}  // namespace vorn
