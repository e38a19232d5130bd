#include "mcp/server.hpp"

#include <malloc.h>

#include <exception>
#include <optional>

#include "commands/table.hpp"
#include "commands/tool_catalogue.hpp"
#include "core/text.hpp"
#include "forge/curl_doer.hpp"
#include "mcp/call.hpp"
#include "mcp/doer_pool.hpp"
#include "mcp/lifecycle.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

namespace vorn::mcp {

namespace {

using json::Value;

// Whether the heap's free memory goes back to the system after each call.
// Under a sanitizer the heap is the sanitizer's, glibc's trim has nothing to
// give back, and under ThreadSanitizer it can crash in glibc's arena code.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kTrimHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kTrimHeap = false;
#else
constexpr bool kTrimHeap = true;
#endif
#else
constexpr bool kTrimHeap = true;
#endif

// Progress is reported at most this often; the polls in between are counted
// by the next report.
constexpr Duration kProgressGap = std::chrono::milliseconds(100);

void logLine(std::string_view text) {
  FdWriter err(2, "stderr");
  (void)err.write("vorn-mcp: " + std::string(text) + "\n");
}

// Waits on `cv` until `done`, for at most `limit` (Duration::max(): without a limit).
template <class Done>
bool waitAtMost(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration limit, Done done) {
  if (limit == Duration::max()) {
    cv.wait(lock, done);
    return true;
  }
  return cv.wait_for(lock, limit, done);
}

// True when the tool's command waits (it has a time limit of its own).
bool waits(const toolSpec& t) {
  return std::ranges::any_of(t.row->flags, [](const flagSpec& f) { return f.role == flagRole::Deadline; });
}

}  // namespace

// One tool call, from its arrival to its answer.
struct Server::Call {
  std::string id;  // compact JSON, as the parser read it
  const toolSpec* target = nullptr;
  Value arguments;
  std::optional<std::string> progressToken;  // compact JSON
  std::string protocolVersion;
  Context ctx;
  std::size_t bytes = 0;   // of its request, counted while it is queued
  bool waits = false;      // it runs on a waiter, not a worker
  bool cancelled = false;  // guarded by mu_; once set, nothing more is sent for the call
  std::optional<TimePoint> lastProgress;
};

Server::Server(appDeps deps, std::shared_ptr<Writer> out, serverOptions options)
    : deps_(std::move(deps)), out_(std::move(out)), options_(options) {
  // Filled here, not per call: every call of the session shares the clients.
  // The other defaults are filled per call, for the call's directory.
  if (!deps_.httpClient) deps_.httpClient = std::make_shared<doerPool>(newDefaultHTTPClient);
  if (!deps_.now) deps_.now = [] { return Clock::now(); };
  deps_.front = options_.front;
  for (std::size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(queue_); });
}

Server::~Server() { finish(Duration::max(), Duration::max()); }

bool Server::outputFailed() {
  std::lock_guard lock(mu_);
  return outputFailed_;
}

void Server::writeLocked(std::string message) {
  if (outputFailed_) return;
  message.push_back('\n');
  if (auto written = out_->write(message); !written) {
    outputFailed_ = true;
    logLine(written.error().message);
  }
}

void Server::send(std::string message) {
  std::lock_guard lock(mu_);
  writeLocked(std::move(message));
}

void Server::handleLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (trimSpace(line).empty()) return;
  rpcRead read = readMessage(line);
  if (!read.answer.empty()) return send(std::move(read.answer));
  if (!read.message) return;
  if (read.message->kind == rpcMessage::Kind::Notification) return handleNotification(*read.message);
  handleRequest(std::move(*read.message), line.size());
}

void Server::refuseLongLine(std::size_t limit) {
  send(errorAnswer(nullptr, rpcError::InvalidRequest,
                   "invalid request: message longer than " + std::to_string(limit) + " bytes"));
}

void Server::handleNotification(const rpcMessage& n) {
  if (n.method != "notifications/cancelled") return;
  const auto key = identifierText(json::member(&n.params, "requestId"));
  if (!key) return;
  std::lock_guard lock(mu_);
  for (const auto& call : running_) {
    if (call->id == *key) {
      call->cancelled = true;
      call->ctx.cancel();
    }
  }
  for (auto* queue : {&queue_, &waitQueue_}) {
    std::erase_if(*queue, [&](const std::shared_ptr<Call>& c) {
      if (c->id != *key) return false;
      if (c->waits) --waits_;
      if (!c->waits) queuedBytes_ -= c->bytes;
      return true;
    });
  }
}

void Server::handleRequest(rpcMessage r, std::size_t bytes) {
  const std::string& id = r.id;
  if (r.method == "ping") return send(resultAnswer(id, emptyResult{}));
  if (r.method != "initialize" && r.method != "tools/list" && r.method != "tools/call") {
    return send(errorAnswer(&id, rpcError::MethodNotFound, "method not found: " + quoteName(r.method)));
  }
  if (r.hasParams && r.params.kind != Value::Kind::Object) {
    return send(errorAnswer(&id, rpcError::InvalidParams, "invalid params: params must be an object"));
  }

  if (r.method == "initialize") {
    initializeAnswer answer = answerInitialize(id, r.params);
    std::lock_guard lock(mu_);
    if (answer.negotiated) version_ = *answer.negotiated;
    return writeLocked(std::move(answer.message));
  }

  std::string negotiated;
  {
    std::lock_guard lock(mu_);
    negotiated = version_;
  }
  if (negotiated.empty()) {
    return send(errorAnswer(&id, rpcError::InvalidRequest, "invalid request: server not initialized"));
  }
  if (r.method == "tools/call") return callTool(std::move(r), bytes, negotiated);

  if (json::member(&r.params, "cursor") != nullptr) {
    // Every tool is on the first page, so no cursor was ever handed out.
    return send(errorAnswer(&id, rpcError::InvalidParams, "invalid params: unknown cursor"));
  }
  toolsListResult list;
  for (const auto& t : tools()) {
    if (!t.offeredTo(options_.front)) continue;
    list.Tools.push_back(toolDefinitionOf(t, negotiated));
  }
  send(resultAnswer(id, std::move(list)));
}

void Server::callTool(rpcMessage r, std::size_t bytes, const std::string& version) {
  const std::string& id = r.id;
  const Value* name = json::member(&r.params, "name");
  if (name == nullptr || name->kind != Value::Kind::String) {
    return send(errorAnswer(&id, rpcError::InvalidParams, "invalid params: name must be a string"));
  }
  const toolSpec* target = findTool(name->text, tools());
  if (target == nullptr) {
    return send(errorAnswer(&id, rpcError::InvalidParams, "unknown tool " + quoteName(name->text)));
  }
  Value* arguments = json::member(&r.params, "arguments");
  if (arguments != nullptr && arguments->kind != Value::Kind::Object) {
    return send(errorAnswer(&id, rpcError::InvalidParams, "invalid params: arguments must be an object"));
  }
  auto refuse = [&](const std::string& text) {
    send(toolResult(id, failureDocument(text, options_.resultBudget), false, version));
  };
  if (!target->offeredTo(options_.front)) {
    return refuse(target->name + " is not offered: this server is read-only (vorn-mcp --read-only)");
  }
  if (arguments != nullptr && !nestsAtMost(*arguments, kMaxArgumentDepth)) {
    return refuse("arguments nest deeper than " + std::to_string(kMaxArgumentDepth) + " levels");
  }
  auto call = std::make_shared<Call>(Call{
      .id = id,
      .target = target,
      .arguments = arguments != nullptr ? std::move(*arguments) : Value{.kind = Value::Kind::Object},
      .progressToken = identifierText(json::member(json::member(&r.params, "_meta"), "progressToken")),
      .protocolVersion = version,
      .ctx = Context::background(deps_.now).withCancel(),
      .bytes = bytes,
      .waits = waits(*target),
  });

  std::unique_lock lock(mu_);
  if (stopping_) return;
  if (call->waits) {
    if (waits_ >= kMaxWaits) {
      lock.unlock();
      return refuse("too many calls of " + target->name + " in flight: " + std::to_string(kMaxWaits) +
                    " already wait; cancel one or call again when one has ended");
    }
    ++waits_;
    waitQueue_.push_back(std::move(call));
    if (idleWaiters_ == 0 && waiters_.size() < kMaxWaits) waiters_.emplace_back([this] { work(waitQueue_); });
  } else {
    if (queue_.size() >= kMaxQueuedCalls || queuedBytes_ + bytes > kMaxQueuedBytes) {
      lock.unlock();
      return refuse("the server is busy: " + std::to_string(queue_.size()) + " calls (" + std::to_string(queuedBytes_) +
                    " bytes) wait for one of its " + std::to_string(kWorkers) +
                    " workers; call again when some are answered");
    }
    queuedBytes_ += bytes;
    queue_.push_back(std::move(call));
  }
  lock.unlock();
  changed_.notify_all();
}

void Server::work(std::deque<std::shared_ptr<Call>>& queue) {
  const bool waiter = &queue == &waitQueue_;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock lock(mu_);
      if (waiter) ++idleWaiters_;
      changed_.wait(lock, [&] { return stopping_ || !queue.empty(); });
      if (waiter) --idleWaiters_;
      if (queue.empty()) return;
      call = std::move(queue.front());
      queue.pop_front();
      if (!call->waits) queuedBytes_ -= call->bytes;
      running_.push_back(call);
    }
    std::string message;
    try {
      message = runCall(*call);
    } catch (const std::exception& ex) {
      message = errorAnswer(&call->id, rpcError::InternalError, std::string("internal error: ") + ex.what());
    }
    {
      std::lock_guard lock(mu_);
      if (!call->cancelled) writeLocked(std::move(message));
      std::erase(running_, call);
      if (call->waits) --waits_;
    }
    changed_.notify_all();
    call.reset();
    // The heap's free memory goes back to the system: a session that once
    // made a large result should not keep it. With nothing to give back
    // this takes about a microsecond.
    if constexpr (kTrimHeap) ::malloc_trim(0);
  }
}

std::string Server::runCall(Call& call) {
  const Value arguments = std::move(call.arguments);
  return runToolCall(
      call.ctx, *call.target, arguments, deps_,
      {.id = call.id,
       .protocolVersion = call.protocolVersion,
       .budget = options_.resultBudget,
       // A wait reports each poll as progress, and ends with
       // what it has once the input has ended.
       .onWaitPoll =
           [this, &call](std::int64_t polls) {
             if (call.progressToken) sendProgress(call, polls);
             return !windDown_.done();
           },
       .sleep = [this](const Context& ctx, Duration d) { return pauseUntilWindDown(ctx, d, windDown_); }});
}

void Server::sendProgress(Call& call, std::int64_t polls) {
  const TimePoint now = call.ctx.now();
  if (call.lastProgress && now - *call.lastProgress < kProgressGap) return;
  call.lastProgress = now;
  std::string message = json::encodeCompact(rpcNotification<progressParams>{
      .Method = "notifications/progress",
      .Params = {.ProgressToken = {*call.progressToken},
                 .Progress = polls,
                 .Message = "CI poll " + std::to_string(polls)},
  });
  std::lock_guard lock(mu_);
  if (!call.cancelled) writeLocked(std::move(message));
}

void Server::waitIdle() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return idleLocked(); });
}

bool Server::finish(Duration drain, Duration grace) {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  windDown_.cancel();
  changed_.notify_all();
  bool ended = false;
  {
    std::unique_lock lock(mu_);
    ended = waitAtMost(changed_, lock, drain, [&] { return idleLocked(); });
    if (!ended) {
      // What is left is cancelled and sends nothing.
      queue_.clear();
      waitQueue_.clear();
      for (const auto& call : running_) {
        call->cancelled = true;
        call->ctx.cancel();
      }
      ended = waitAtMost(changed_, lock, grace, [&] { return running_.empty(); });
    }
  }
  for (auto* threads : {&workers_, &waiters_}) {
    for (auto& thread : *threads) {
      if (!thread.joinable()) continue;
      if (ended)
        thread.join();
      else
        thread.detach();
    }
  }
  return ended;
}

}  // namespace vorn::mcp
