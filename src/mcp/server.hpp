#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/deps.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/io.hpp"
#include "mcp/jsonrpc.hpp"
#include "view/fit.hpp"

namespace vorn::mcp {

// How many short calls run at once; more wait their turn, up to a bound.
inline constexpr std::size_t kWorkers = 4;
// How many calls may wait for a worker, and how many bytes of requests they
// may hold: one more is refused at once rather than held.
inline constexpr std::size_t kMaxQueuedCalls = 64;
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{64} << 20;
// How many calls of a command that waits (`pr_wait`) may be in flight. Each
// has a thread of its own, so that a wait a client abandoned without
// cancelling it never holds up the short calls; one more is refused.
inline constexpr std::size_t kMaxWaits = 16;

// How long the end of input waits for the calls already received to be
// answered before it cancels them, and how long it then waits for them to end.
inline constexpr Duration kDrainLimit = std::chrono::seconds(30);
inline constexpr Duration kShutdownGrace = std::chrono::seconds(1);

struct serverOptions {
  std::size_t resultBudget = kDefaultResultBudget;  // characters of JSON per result
  // frontEnd::ReadOnlyTools: the tools that change something are not offered.
  frontEnd front = frontEnd::Tools;
  // The tools offered; nullptr: toolCatalogue(), the rows of the command table.
  const std::vector<toolSpec>* tools = nullptr;
};

// The MCP server: JSON-RPC 2.0 messages, one a line, read by the caller and
// handed to handleLine; every answer and notification is written whole, one
// a line, to `out`. Requests other than tools/call are answered at once;
// tool calls run side by side, each under a context of its own, and are
// answered as they end, in any order: short calls on a small pool of
// workers, waits on threads of their own.
class Server {
 public:
  // `deps` serve every call of the session, so one HTTP client (one
  // connection per forge while calls do not overlap) lasts for all of them;
  // the rest is filled per call.
  Server(appDeps deps, std::shared_ptr<Writer> out, serverOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Handles one line of input, its line feed removed: answers it, queues a
  // tool call, or cancels one. A blank line is skipped.
  void handleLine(std::string_view line);

  // Answers a line longer than `limit` bytes, which the caller skips.
  void refuseLongLine(std::size_t limit);

  // Waits until no call is queued or running.
  void waitIdle();

  // The end of input: every call already received is still run and
  // answered, but no wait goes on (a pending `pr_wait` answers with what it
  // has, as at its deadline). After `drain` the calls left are cancelled and
  // send nothing; the server waits up to `grace` more for them to end. False
  // when one had still not ended; the threads are then left to the process's
  // exit.
  bool finish(Duration drain, Duration grace);

  // True once a write to `out` failed: the client is gone.
  bool outputFailed();

 private:
  struct Call;

  void handleRequest(rpcMessage request, std::size_t bytes);
  void handleNotification(const rpcMessage& notification);
  void callTool(rpcMessage request, std::size_t bytes, const std::string& version);
  // A worker's loop: runs the calls of `queue` until the server stops.
  void work(std::deque<std::shared_ptr<Call>>& queue);
  std::string runCall(Call& call);
  void sendProgress(Call& call, std::int64_t polls);
  // Writes one message and its line feed; mu_ must be held.
  void writeLocked(std::string message);
  const std::vector<toolSpec>& tools() const { return options_.tools != nullptr ? *options_.tools : toolCatalogue(); }
  void send(std::string message);
  bool idleLocked() const { return queue_.empty() && waitQueue_.empty() && running_.empty(); }

  appDeps deps_;
  std::shared_ptr<Writer> out_;
  serverOptions options_;
  // Cancelled at the end of input: waits end, calls still run.
  Context windDown_ = Context::background().withCancel();

  std::mutex mu_;  // everything below, and every write to out_
  std::condition_variable changed_;
  std::string version_;                          // negotiated by initialize; empty before
  std::deque<std::shared_ptr<Call>> queue_;      // short calls, for the workers
  std::deque<std::shared_ptr<Call>> waitQueue_;  // waits, for the waiters
  std::size_t queuedBytes_ = 0;                  // of the requests in queue_
  std::vector<std::shared_ptr<Call>> running_;
  std::size_t waits_ = 0;        // waits queued or running
  std::size_t idleWaiters_ = 0;  // waiters with no wait to run
  bool stopping_ = false;        // the workers end once the queue is empty
  bool outputFailed_ = false;
  std::vector<std::thread> workers_;
  std::vector<std::thread> waiters_;  // started as waits need them, up to kMaxWaits
};

}  // namespace vorn::mcp
