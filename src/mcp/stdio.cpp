#include "mcp/stdio.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/text.hpp"

namespace vorn::mcp {

bool serveStdio(int in, appDeps deps, std::shared_ptr<Writer> out, serverOptions options) {
  // Left to the process's exit, not destroyed, when its workers do not end.
  auto server = std::make_unique<Server>(std::move(deps), std::move(out), options);
  std::string buffer;
  bool skipping = false;  // inside a line that was too long, until its end
  std::vector<char> chunk(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) (void)FdWriter(2, "stderr").write("vorn-mcp: read stdin: " + errnoText(errno) + "\n");
    if (n <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      if (skipping) {
        skipping = false;
        continue;
      }
      if (end - start > kMaxLineBytes)
        server->refuseLongLine(kMaxLineBytes);
      else
        server->handleLine(std::string_view(buffer).substr(start, end - start));
    }
    buffer.erase(0, start);
    if (!skipping && buffer.size() > kMaxLineBytes) {
      server->refuseLongLine(kMaxLineBytes);
      skipping = true;
    }
    if (skipping) buffer.clear();
    if (server->outputFailed()) break;
  }
  if (!skipping && !buffer.empty()) server->handleLine(buffer);
  // A client that stopped reading gets no more answers: what is left is cancelled.
  const Duration drain = server->outputFailed() ? Duration::zero() : kDrainLimit;
  if (server->finish(drain, kShutdownGrace)) return true;
  (void)server.release();
  return false;
}

}  // namespace vorn::mcp
