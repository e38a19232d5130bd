#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "forge/ci_records.hpp"
#include "logs/log_records.hpp"

namespace vorn {

// Every message of every log, in order, that is interesting, tagged with its
// log's name. Empty when there is none (skipped logs have no messages).
std::vector<actionRunInterestingMessageOutput> actionRunInterestingMessages(
    const std::vector<actionRunLogOutput>& logs);

// True when the message is of kind "error", or when its lower-cased content
// contains "error", "failed", "failure", "panic", "exit status", "not found",
// "no such file", "permission denied", "cannot", "undefined", "unsupported",
// "timed out", "timeout" or "warning:".
bool actionRunLogMessageIsInteresting(const actionRunLogMessageOutput& message);

// The keywords that the digest looks for (those of interesting messages
// and of checks) in the lower-cased text, found in one pass: what
// actionRunLogMessages stores in each message's Words.
std::uint32_t actionRunLogMessageWords(std::string_view content);

// The check that a message of log `logName` reports: a passing go test
// package, a clean golangci-lint run, a job's result line, an error ("ci
// issue") or a warning ("ci warning"); none for any other message.
std::optional<actionRunLogCheckOutput> actionRunLogCheck(std::string_view logName,
                                                         const actionRunLogMessageOutput& message);

// The summary of a run's logs: the run's status (empty when `run` is null),
// the counts of logs, lines and interesting messages, the truncation flag,
// and the checks of every message of every log, in order.
actionRunLogsSummaryOutput actionRunLogsSummary(const actionRunOutput* run, const std::vector<actionRunLogOutput>& logs,
                                                const std::vector<actionRunInterestingMessageOutput>& interesting,
                                                bool truncated);

}  // namespace vorn
