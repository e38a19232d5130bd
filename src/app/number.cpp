/*
 * Parses digit by digit, checking for overflow before each multiplication; malformed, oversized
 * and non-positive text all give the same nullopt.
 */
#include "app/number.hpp"

#include <limits>

namespace vorn {

std::optional<std::int64_t> parsePositiveNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Exact at the limit: with value 922337203685477580 a digit 7 still fits, while 8 sets
    // tooLarge.
    if (value > (kMax - digit) / 10)
      tooLarge = true;
    else
      value = value * 10 + digit;
  }
  // A negative number never names anything, whether it fits or not.
  if (negative || tooLarge || value == 0) return std::nullopt;
  return value;
}

}  // namespace vorn
