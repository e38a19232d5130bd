#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/deps.hpp"
#include "core/io.hpp"
#include "json/value.hpp"

namespace vorn::mcp {

// The longest message the server sends, line feed included. A client's reader
// holds at most 10 MiB, and a read of a pipe may bring up to 64 KiB of the
// next message along with the end of this one.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{10} * 1024 * 1024 - std::size_t{64} * 1024;

// The longest line read; a longer one is answered as an invalid request and
// skipped.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024 * 1024;

// How long the end of input waits for a cancelled call to finish.
inline constexpr Duration kShutdownGrace = std::chrono::seconds(1);

// The MCP server: JSON-RPC 2.0 messages, one a line, read by the caller and
// handed to handleLine; every answer and notification is written whole, one
// a line, to `out`. Requests other than tools/call are answered at once;
// tool calls run one at a time in arrival order on a worker thread, each
// through the command tree under a context of its own, while reading goes on.
class Server {
 public:
  // `deps` serve every call of the session, so one HTTP client (one
  // connection per forge) lasts for all of them; its stdout and stdin are
  // replaced per call.
  Server(appDeps deps, std::shared_ptr<Writer> out);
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

  // The end of input: drops the queued calls and cancels the running one,
  // which then sends nothing, and waits up to `grace` for it to end. False
  // when it had not ended by then; the worker is then left to the process's
  // exit.
  bool shutdown(Duration grace);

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

  appDeps deps_;
  std::shared_ptr<Writer> out_;

  std::mutex mu_;  // everything below, and every write to out_
  std::condition_variable changed_;
  std::string version_;  // negotiated by initialize; empty before
  std::deque<std::shared_ptr<Call>> queue_;
  std::shared_ptr<Call> running_;
  bool stopping_ = false;
  bool outputFailed_ = false;
  std::thread worker_;
};

// Serves the protocol: reads lines from the file descriptor `in` until the
// end of input (or until the client stops reading), then shuts the server
// down. True when every call ended; false when one was still running after
// the grace, and the caller should exit without waiting for it.
bool serveStdio(int in, appDeps deps, std::shared_ptr<Writer> out);

}  // namespace vorn::mcp
