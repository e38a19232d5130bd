#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"

namespace vorn {

// The duration in the notation that durations are parsed from: "0s", "15s",
// "10m0s", "1h30m0s", "1.5s", "300ms", "2µs", "40ns", a leading "-" when negative.
std::string formatDuration(Duration d);

// Parses an optional sign, then "0" alone or one or more terms of a decimal
// number (5, 1.5, .5, 5.) directly followed by a unit (ns, us, µs, μs, ms, s,
// m, h). Fractions below a nanosecond are dropped. nullopt for anything else,
// including a total that does not fit in signed 64-bit nanoseconds.
std::optional<Duration> parseDuration(std::string_view s);

}  // namespace vorn
