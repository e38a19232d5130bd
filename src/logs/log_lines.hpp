#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logs/log_records.hpp"

namespace vorn {

// The lines of one log's text: one trailing "\n" dropped, the rest split at
// every "\n" (a carriage return stays in the content), each line cut at its
// first space into timestamp and content. An empty text, or a lone "\n",
// gives no lines. The lines keep the text, and view it.
actionRunLogLines parseActionRunLogLines(std::string text);

// The messages of one log in line order: runs of non-blank lines, each opened
// by the first line after a blank one or by a line that starts a message.
// Empty when every line is blank. The messages share the lines' text.
std::vector<actionRunLogMessageOutput> actionRunLogMessages(const actionRunLogLines& lines);

// The sections of one log in line order, one per step banner at the very
// start of a line's content, each up to the line before the next banner or
// the log's last line. Empty when no line is a banner.
std::vector<actionRunLogSectionOutput> actionRunLogSections(const actionRunLogLines& lines);

// True when a line with this content begins a new message: its trimmed text
// begins with a step banner, "##[", "[command]", "::", a marker the runner
// prints (chequered flag, rocket, check mark, cross mark, whale, cloud,
// question mark, gear), "forgejo(", "workflow prepared", "Syncing
// repository:", "Error:", "FAIL", "panic:", "ok  \t" or "--- FAIL:", or is
// "0 issues.". A failed go test is a message of its own: following the
// passing packages before it, it would otherwise continue the last one's.
bool actionRunLogStartsMessage(std::string_view content);

// The kind of a message that a line with this content begins, or would turn
// an "info" message into: "step", "command", "group", "error", "warning",
// "success" or "info".
std::string_view actionRunLogMessageKind(std::string_view content);

// True when a line reports a success, given its trimmed text and the
// lower-cased form of that text.
bool actionRunLogMessageIsSuccess(std::string_view trimmed, std::string_view lowered);

// The step banner: U+2B50 WHITE MEDIUM STAR, a space, "Run", a space.
inline constexpr std::string_view kStepBanner = "\xe2\xad\x90 Run ";
// U+1F3C1 CHEQUERED FLAG, which opens the runner's job result line.
inline constexpr std::string_view kChequeredFlag = "\xf0\x9f\x8f\x81";
// A passing go test package line begins with "ok", two spaces and a tab.
inline constexpr std::string_view kGoTestOK = "ok  \t";
// A failed go test begins with this, its indented assertions follow it.
inline constexpr std::string_view kGoTestFail = "--- FAIL:";
// What golangci-lint prints when it finds nothing.
inline constexpr std::string_view kNoLintIssues = "0 issues.";

}  // namespace vorn
