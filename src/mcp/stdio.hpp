#pragma once

#include <cstddef>
#include <memory>

#include "app/deps.hpp"
#include "core/io.hpp"
#include "mcp/server.hpp"

namespace vorn::mcp {

// The longest line read; a longer one is answered as an invalid request and
// skipped.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024 * 1024;

// Serves the protocol: reads lines from the file descriptor `in` until the
// end of input (or until the client stops reading), then finishes the
// server. True when every call ended; false when one was still running
// after the grace, and the caller should exit without waiting for it.
bool serveStdio(int in, appDeps deps, std::shared_ptr<Writer> out, serverOptions options = {});

}  // namespace vorn::mcp
