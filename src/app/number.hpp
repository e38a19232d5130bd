#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn {

// The value of a number argument that must be a positive signed 64-bit
// integer written in decimal: an optional "+" or "-", then one or more
// digits and nothing else (leading zeros allowed, no white space). nullopt
// when the text does not have that form, does not fit, or is not above zero.
std::optional<std::int64_t> parsePositiveNumber(std::string_view text);

}  // namespace vorn
