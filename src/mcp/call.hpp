#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/deps.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/context.hpp"
#include "json/value.hpp"

namespace vorn::mcp {

// The longest message the server sends, line feed included. A client's reader
// holds at most 10 MiB, and a read of a pipe may bring up to 64 KiB of the
// next message along with the end of this one.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{10} * 1024 * 1024 - std::size_t{64} * 1024;

// A call's answer: the document as one text block, and as structured content
// when the revision knows it (a failed command's document, "ok" false and
// "error", validates against the tool's output schema as a success does); a
// failed one is an error result.
std::string toolResult(std::string_view id, std::string document, bool ok, std::string_view protocolVersion);

// Waits for `d` like sleepWithContext, but returns early, without an error,
// once `windDown` is cancelled: the end of input ends every wait.
Status pauseUntilWindDown(const Context& ctx, Duration d, const Context& windDown);

// What a call is, beside its tool and arguments.
struct callSetting {
  std::string_view id;  // compact JSON
  std::string_view protocolVersion;
  std::size_t budget = 0;  // characters of a result
  // Told after each poll of a wait; false ends the wait with what it has.
  std::function<bool(std::int64_t polls)> onWaitPoll;
  // The pause between polls.
  std::function<Status(const Context&, Duration)> sleep;
};

// Runs one tool call and returns its answer: reads the arguments, runs the
// command under `ctx` in the directory the call names (the process's own
// working directory never changes) with the session's dependencies, and
// sends its document, or the view of it that its row names, within the
// budget. Every failure is a tool error.
std::string runToolCall(const Context& ctx, const toolSpec& tool, const json::Value& arguments, const appDeps& session,
                        const callSetting& setting);

}  // namespace vorn::mcp
