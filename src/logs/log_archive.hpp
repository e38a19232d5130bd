#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "logs/log_records.hpp"

namespace vorn {

// The log records of one archive, and whether the budget cut or skipped any.
struct parsedActionRunLogs {
  std::vector<actionRunLogOutput> Logs;
  bool Truncated = false;
};

// The longest entry name a record keeps whole: a longer one keeps its first
// bytes up to here (never half a UTF-8 character), followed by "... (N bytes
// cut)".
inline constexpr std::size_t kMaxLogNameBytes = 4096;

// One record per file entry of the ZIP archive `bytes`, in the order of its
// central directory (directory entries yield none), each with its name (cut
// past kMaxLogNameBytes), lines, messages and sections. At most `budget`
// bytes of decompressed content are kept over the whole archive: the entry
// that crosses it is cut there by bytes, and every later entry is listed as
// truncated with no lists. libzip is loaded on first use. Errors, with
// libzip's own text as the cause: "read ForgeJo Actions log archive: %w"
// when the bytes are not a readable archive (or libzip cannot be loaded;
// "central directory larger than 4 MiB" when its list of entries is larger
// than libzip is let hold), "open ForgeJo Actions log %q: %w", "read
// ForgeJo Actions log %q: %w" and "close ForgeJo Actions log %q: %w" for an
// entry; any error drops every record.
Result<parsedActionRunLogs> parseActionRunLogs(std::string_view bytes, std::int64_t budget);

// The same of the archive in the file that `fd` reads, from its start; the
// file is read as a stream, never held in memory.
Result<parsedActionRunLogs> parseActionRunLogsFile(int fd, std::int64_t budget);

}  // namespace vorn
