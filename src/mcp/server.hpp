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
#include "core/io.hpp"
#include "json/value.hpp"
#include "mcp/result_budget.hpp"

namespace vorn::mcp {

// The longest message the server sends, line feed included. A client's reader
// holds at most 10 MiB, and a read of a pipe may bring up to 64 KiB of the
// next message along with the end of this one.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{10} * 1024 * 1024 - std::size_t{64} * 1024;

// The longest line read; a longer one is answered as an invalid request and
// skipped.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024 * 1024;

// How many calls run at once; more wait their turn.
inline constexpr std::size_t kWorkers = 4;

// How long the end of input waits for the calls already received to be
// answered before it cancels them, and how long it then waits for them to end.
inline constexpr Duration kDrainLimit = std::chrono::seconds(30);
inline constexpr Duration kShutdownGrace = std::chrono::seconds(1);

struct serverOptions {
  std::size_t resultBudget = kDefaultResultBudget;  // bytes of compact JSON per result
};

// The MCP server: JSON-RPC 2.0 messages, one a line, read by the caller and
// handed to handleLine; every answer and notification is written whole, one
// a line, to `out`. Requests other than tools/call are answered at once;
// tool calls run side by side on a small pool of workers, each under a
// context of its own, and are answered as they end, in any order.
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

  // Answers a line longer than kMaxLineBytes, which the caller skips.
  void refuseLongLine();

  // Waits until no call is queued or running.
  void waitIdle();

  // The end of input: every call already received is still run and
  // answered, but no wait goes on (a pending `pr_wait` answers with what it
  // has, as at its deadline). After `drain` the calls left are cancelled and
  // send nothing; the server waits up to `grace` more for them to end. False
  // when one had still not ended; the workers are then left to the process's
  // exit.
  bool finish(Duration drain, Duration grace);

  // True once a write to `out` failed: the client is gone.
  bool outputFailed();

 private:
  struct Call;
  struct Request;

  void handleRequest(const Request& request);
  void handleNotification(std::string_view method, const json::Value* params);
  void enqueue(std::shared_ptr<Call> call);
  void work();
  std::string runCall(Call& call);
  void sendProgress(Call& call, std::int64_t polls);
  // Writes one message and its line feed; mu_ must be held.
  void writeLocked(std::string message);
  void send(std::string message);
  bool idleLocked() const { return queue_.empty() && running_.empty(); }

  appDeps deps_;
  std::shared_ptr<Writer> out_;
  serverOptions options_;
  // Cancelled at the end of input: waits end, calls still run.
  Context windDown_ = Context::background().withCancel();

  std::mutex mu_;  // everything below, and every write to out_
  std::condition_variable changed_;
  std::string version_;  // negotiated by initialize; empty before
  std::deque<std::shared_ptr<Call>> queue_;
  std::vector<std::shared_ptr<Call>> running_;
  bool stopping_ = false;  // the workers end once the queue is empty
  bool outputFailed_ = false;
  std::vector<std::thread> workers_;
};

// Serves the protocol: reads lines from the file descriptor `in` until the
// end of input (or until the client stops reading), then finishes the
// server. True when every call ended; false when one was still running
// after the grace, and the caller should exit without waiting for it.
bool serveStdio(int in, appDeps deps, std::shared_ptr<Writer> out, serverOptions options = {});

}  // namespace vorn::mcp
