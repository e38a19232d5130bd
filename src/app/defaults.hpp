#pragma once

#include <chrono>

#include "core/context.hpp"

namespace vorn {

// The program's version, set when it is built.
extern const char* const kVersion;

// How long `pr wait` waits at most, and how long it pauses between polls,
// when the flags are not given. Shown as text ("10m0s", "15s") by the command
// line and the schema, both formatted from these values.
inline constexpr Duration kDefaultWaitTimeout = std::chrono::minutes(10);
inline constexpr Duration kDefaultWaitInterval = std::chrono::seconds(15);

}  // namespace vorn
