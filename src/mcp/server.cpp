#include "mcp/server.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "app/defaults.hpp"
#include "app/envelope.hpp"
#include "commands/table.hpp"
#include "commands/tree.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "forge/curl_doer.hpp"
#include "json/encoder.hpp"
#include "json/write.hpp"
#include "mcp/doer_pool.hpp"
#include "mcp/tools.hpp"

namespace vorn::mcp {

namespace {

using json::Encoder;
using json::Layout;
using json::Value;

// The JSON-RPC error codes the server answers with.
enum class rpcError : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
};

constexpr const char* kServerName = "vorn-mcp";
constexpr const char* kInstructions =
    "Each tool runs one vorn command in a git checkout whose origin remote is on a ForgeJo server (the server's "
    "working directory, or the directory argument) and returns the JSON document the command prints. A failed "
    "command returns its document as an error result: \"ok\" false and the reason under \"error\".";

// Progress is reported at most this often; the polls in between are counted
// by the next report.
constexpr Duration kProgressGap = std::chrono::milliseconds(100);

// After a document this large (before it was fitted to the budget) the
// heap's free memory goes back to the system: a session that once made a
// large result should not keep its memory.
constexpr std::size_t kTrimAfterBytes = std::size_t{1} << 20;

void logLine(std::string_view text) {
  FdWriter err(2, "stderr");
  (void)err.write(std::string(kServerName) + ": " + std::string(text) + "\n");
}

// The last member named `key` (as JSON.parse keeps the last of duplicates);
// nullptr when there is none or `v` is no object.
const Value* member(const Value* v, std::string_view key) {
  if (v == nullptr || v->kind != Value::Kind::Object) return nullptr;
  const Value* found = nullptr;
  for (const auto& [k, m] : v->members) {
    if (k == key) found = &m;
  }
  return found;
}

bool isString(const Value* v) { return v != nullptr && v->kind == Value::Kind::String; }

// A request id or a progress token: a string or a whole number.
bool isIdentifier(const Value* v) {
  return v != nullptr &&
         (v->kind == Value::Kind::String || v->kind == Value::Kind::Integer || v->kind == Value::Kind::Unsigned);
}

// The compact JSON text of a value: how two ids are compared, since it keeps
// their JSON types apart (7 and "7").
std::string compact(const Value& v) {
  Encoder e(Layout::Compact);
  encodeValue(e, v);
  return std::move(e.text());
}

void beginMessage(Encoder& e) {
  e.beginObject();
  e.key("jsonrpc");
  e.string("2.0");
}

// Skips the JSON value that starts at text[i], which is known to be valid.
std::size_t skipValue(std::string_view text, std::size_t i) {
  int depth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (depth == 0) return i + 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      return i;
    }
  }
  return i;
}

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  return i;
}

// The JSON text of a request's id exactly as the client wrote it, so that
// the answer carries it byte for byte (parsing would turn a lone surrogate
// escape into U+FFFD). The last plain "id" member of the object, as member()
// takes the last; the parsed id's own text when the key is written escaped.
std::string idText(std::string_view line, const Value& id) {
  std::string_view found;
  std::size_t i = skipSpace(line, 0);
  if (i < line.size() && line[i] == '{') {
    for (i = skipSpace(line, i + 1); i < line.size() && line[i] == '"';) {
      const std::size_t keyEnd = skipValue(line, i);
      const std::string_view key = line.substr(i, keyEnd - i);
      i = skipSpace(line, keyEnd) + 1;  // the colon
      const std::size_t start = skipSpace(line, i);
      i = skipValue(line, start);
      if (key == "\"id\"") found = line.substr(start, i - start);
      i = skipSpace(line, i);
      if (i >= line.size() || line[i] != ',') break;
      i = skipSpace(line, i + 1);
    }
  }
  return found.empty() ? compact(id) : std::string(found);
}

template <class F>
std::string resultMessage(std::string_view id, F&& encodeResult) {
  Encoder e(Layout::Compact);
  beginMessage(e);
  e.key("id");
  e.raw(id);
  e.key("result");
  encodeResult(e);
  e.endObject();
  return std::move(e.text());
}

// An error answer. Without a readable id the "id" key is left out: the
// protocol allows that, and clients refuse a null one.
std::string errorMessage(const std::string* id, rpcError code, std::string_view message,
                         const std::function<void(Encoder&)>& data = {}) {
  Encoder e(Layout::Compact);
  beginMessage(e);
  if (id != nullptr) {
    e.key("id");
    e.raw(*id);
  }
  e.key("error");
  e.beginObject();
  e.key("code");
  e.integer(static_cast<int>(code));
  e.key("message");
  e.string(message);
  if (data) {
    e.key("data");
    data(e);
  }
  e.endObject();
  e.endObject();
  return std::move(e.text());
}

bool supportedVersion(std::string_view v) {
  for (auto known : kProtocolVersions) {
    if (known == v) return true;
  }
  return false;
}

void encodeVersions(Encoder& e) {
  e.beginArray();
  for (auto v : kProtocolVersions) e.string(v);
  e.endArray();
}

void encodeInitializeResult(Encoder& e, std::string_view protocolVersion) {
  e.beginObject();
  e.key("protocolVersion");
  e.string(protocolVersion);
  e.key("capabilities");
  e.beginObject();
  e.key("tools");
  e.beginObject();
  e.key("listChanged");
  e.boolean(false);
  e.endObject();
  e.endObject();
  e.key("serverInfo");
  e.beginObject();
  e.key("name");
  e.string(kServerName);
  if (protocolVersion >= kStructuredSince) {
    e.key("title");
    e.string("vorn");
  }
  e.key("version");
  e.string(kVersion);
  if (protocolVersion >= kProtocolVersions[0]) {
    e.key("description");
    e.string(kProgramUsage);
  }
  e.endObject();
  e.key("instructions");
  e.string(kInstructions);
  e.endObject();
}

// A call's result: the document as one text block, and as structured content
// when it succeeded and the revision knows it; a failed one is an error result.
std::string toolResultMessage(std::string_view id, std::string_view document, bool ok,
                              std::string_view protocolVersion) {
  return resultMessage(id, [&](Encoder& e) {
    e.beginObject();
    e.key("content");
    e.beginArray();
    e.beginObject();
    e.key("type");
    e.string("text");
    e.key("text");
    e.string(document);
    e.endObject();
    e.endArray();
    // A failed command's document ("ok" false and "error") validates
    // against the tool's output schema as well as a success does.
    if (protocolVersion >= kStructuredSince) {
      e.key("structuredContent");
      e.raw(document);
    }
    if (!ok) {
      e.key("isError");
      e.boolean(true);
    }
    e.endObject();
  });
}

// The failure envelope for `message`, compact.
std::string failureDocument(std::string message) {
  return json::encodeCompact(failureEnvelope(Error{std::move(message)}));
}

// Stands in for the standard input of the commands: the server's own is the
// protocol's stream, and no offered argument makes a command read it.
class NoStdin final : public Reader {
 public:
  Result<std::string> readAll() override { return fail("standard input is the protocol's stream"); }
};

// Waits for `d` like sleepWithContext, but returns early, without an error,
// once `windDown` is cancelled: the end of input ends every wait.
Status pauseUntilWindDown(const Context& ctx, Duration d, const Context& windDown) {
  if (d <= Duration::zero()) return ok();
  const TimePoint until = timeAfter(Clock::now(), d);
  for (;;) {
    if (auto err = ctx.err()) return std::unexpected(*err);
    if (windDown.done()) return ok();
    Duration left = until - Clock::now();
    if (left <= Duration::zero()) return ok();
    if (auto toDeadline = ctx.remaining()) left = std::min(left, std::max(*toDeadline, Duration(1)));
    ctx.waitCancelled(left, &windDown);
  }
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

// No error when `dir` names a directory that a call can work in.
Status checkDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail("change to directory " + quote(dir) + ": " + errnoText(errno));
  if (!S_ISDIR(st.st_mode)) return fail("change to directory " + quote(dir) + ": " + errnoText(ENOTDIR));
  return ok();
}

}  // namespace

// One tool call, from its arrival to its answer.
struct Server::Call {
  std::string id;     // as the client wrote it
  std::string idKey;  // compact(parsed id)
  const tool* target = nullptr;
  Value arguments;
  std::optional<Value> progressToken;
  std::string protocolVersion;
  Context ctx;
  bool cancelled = false;         // guarded by mu_; once set, nothing more is sent for the call
  std::size_t documentBytes = 0;  // the command's document, before it was fitted
  std::optional<TimePoint> lastProgress;
};

// A request as read: its id (a string or a whole number), its method and its
// parameters, if any.
struct Server::Request {
  std::string id;     // as the client wrote it
  std::string idKey;  // compact(parsed id): how a cancellation names it
  std::string_view method;
  const Value* params;
};

Server::Server(appDeps deps, std::shared_ptr<Writer> out, serverOptions options)
    : deps_(std::move(deps)), out_(std::move(out)), options_(options) {
  // Filled here, not per call: every call of the session shares the clients.
  // The other defaults are filled per call, for the call's directory.
  if (!deps_.httpClient) deps_.httpClient = std::make_shared<doerPool>(newDefaultHTTPClient);
  if (!deps_.now) deps_.now = [] { return Clock::now(); };
  for (std::size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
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
  auto parsed = json::parse(line, json::ParseMode::WholeInput);
  if (!parsed) return send(errorMessage(nullptr, rpcError::ParseError, "parse error: " + parsed.error().message));
  const Value& msg = *parsed;
  if (msg.kind == Value::Kind::Array) {
    return send(errorMessage(nullptr, rpcError::InvalidRequest, "invalid request: batches are not supported"));
  }
  if (msg.kind != Value::Kind::Object) {
    return send(errorMessage(nullptr, rpcError::InvalidRequest, "invalid request: not a JSON object"));
  }
  const Value* id = member(&msg, "id");
  const Value* method = member(&msg, "method");
  const Value* params = member(&msg, "params");
  const bool versionOK = isString(member(&msg, "jsonrpc")) && member(&msg, "jsonrpc")->text == "2.0";

  // A notification is never answered, not even a malformed one.
  if (id == nullptr && method != nullptr) {
    if (versionOK && isString(method)) handleNotification(method->text, params);
    return;
  }
  // A response: the server sends no requests, so there is nothing it answers.
  if (method == nullptr && id != nullptr && (member(&msg, "result") != nullptr || member(&msg, "error") != nullptr)) {
    return;
  }
  if (id != nullptr && !isIdentifier(id)) {
    return send(errorMessage(nullptr, rpcError::InvalidRequest, "invalid request: id must be a string or an integer"));
  }
  const std::string answerID = id != nullptr ? idText(line, *id) : "";
  const std::string* readableID = id != nullptr ? &answerID : nullptr;
  if (!versionOK) {
    return send(errorMessage(readableID, rpcError::InvalidRequest, "invalid request: jsonrpc must be \"2.0\""));
  }
  if (!isString(method)) {
    return send(errorMessage(readableID, rpcError::InvalidRequest, "invalid request: method must be a string"));
  }
  handleRequest(Request{answerID, compact(*id), method->text, params});
}

void Server::refuseLongLine() {
  send(errorMessage(nullptr, rpcError::InvalidRequest,
                    "invalid request: message longer than " + std::to_string(kMaxLineBytes) + " bytes"));
}

void Server::handleNotification(std::string_view method, const Value* params) {
  if (method != "notifications/cancelled") return;
  const Value* requestID = member(params, "requestId");
  if (!isIdentifier(requestID)) return;
  const std::string key = compact(*requestID);
  std::lock_guard lock(mu_);
  for (const auto& call : running_) {
    if (call->idKey == key) {
      call->cancelled = true;
      call->ctx.cancel();
    }
  }
  std::erase_if(queue_, [&](const std::shared_ptr<Call>& c) { return c->idKey == key; });
}

void Server::handleRequest(const Request& r) {
  if (r.method == "ping")
    return send(resultMessage(r.id, [](Encoder& e) {
      e.beginObject();
      e.endObject();
    }));
  if (r.method != "initialize" && r.method != "tools/list" && r.method != "tools/call") {
    return send(errorMessage(&r.id, rpcError::MethodNotFound, "method not found: " + quote(std::string(r.method))));
  }
  if (r.params != nullptr && r.params->kind != Value::Kind::Object) {
    return send(errorMessage(&r.id, rpcError::InvalidParams, "invalid params: params must be an object"));
  }

  if (r.method == "initialize") {
    const Value* requested = member(r.params, "protocolVersion");
    if (!isString(requested)) {
      return send(errorMessage(&r.id, rpcError::InvalidParams, "invalid params: protocolVersion must be a string",
                               [&](Encoder& e) {
                                 e.beginObject();
                                 e.key("supported");
                                 encodeVersions(e);
                                 if (requested != nullptr) {
                                   e.key("requested");
                                   encodeValue(e, *requested);
                                 }
                                 e.endObject();
                               }));
    }
    // A revision the server does not know is answered with its newest; the
    // client then decides whether it can go on.
    const std::string negotiated =
        supportedVersion(requested->text) ? requested->text : std::string(kProtocolVersions[0]);
    std::lock_guard lock(mu_);
    version_ = negotiated;
    return writeLocked(resultMessage(r.id, [&](Encoder& e) { encodeInitializeResult(e, negotiated); }));
  }

  std::string negotiated;
  {
    std::lock_guard lock(mu_);
    negotiated = version_;
  }
  if (negotiated.empty()) {
    return send(errorMessage(&r.id, rpcError::InvalidRequest, "invalid request: server not initialized"));
  }

  if (r.method == "tools/list") {
    if (member(r.params, "cursor") != nullptr) {
      // Every tool is on the first page, so no cursor was ever handed out.
      return send(errorMessage(&r.id, rpcError::InvalidParams, "invalid params: unknown cursor"));
    }
    return send(resultMessage(r.id, [&](Encoder& e) {
      e.beginObject();
      e.key("tools");
      e.beginArray();
      for (const auto& t : toolCatalogue()) encodeTool(e, t, negotiated);
      e.endArray();
      e.endObject();
    }));
  }

  const Value* name = member(r.params, "name");
  if (!isString(name)) {
    return send(errorMessage(&r.id, rpcError::InvalidParams, "invalid params: name must be a string"));
  }
  const tool* target = findTool(name->text);
  if (target == nullptr) {
    return send(errorMessage(&r.id, rpcError::InvalidParams, "unknown tool " + quote(name->text)));
  }
  const Value* arguments = member(r.params, "arguments");
  if (arguments != nullptr && arguments->kind != Value::Kind::Object) {
    return send(errorMessage(&r.id, rpcError::InvalidParams, "invalid params: arguments must be an object"));
  }
  auto call = std::make_shared<Call>(Call{
      .id = r.id,
      .idKey = r.idKey,
      .target = target,
      .arguments = arguments != nullptr ? *arguments : Value{.kind = Value::Kind::Object},
      .protocolVersion = negotiated,
      .ctx = Context::background(deps_.now).withCancel(),
  });
  if (const Value* token = member(member(r.params, "_meta"), "progressToken"); isIdentifier(token)) {
    call->progressToken = *token;
  }
  enqueue(std::move(call));
}

void Server::enqueue(std::shared_ptr<Call> call) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(call));
  }
  changed_.notify_all();
}

void Server::work() {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      call = std::move(queue_.front());
      queue_.pop_front();
      running_.push_back(call);
    }
    std::string message;
    try {
      message = runCall(*call);
    } catch (const std::exception& ex) {
      message = errorMessage(&call->id, rpcError::InternalError, std::string("internal error: ") + ex.what());
    }
    const bool large = call->documentBytes > kTrimAfterBytes || message.size() > kTrimAfterBytes;
    {
      std::lock_guard lock(mu_);
      if (!call->cancelled) writeLocked(std::move(message));
      std::erase(running_, call);
    }
    changed_.notify_all();
    if (large) ::malloc_trim(0);
  }
}

std::string Server::runCall(Call& call) {
  auto refuse = [&](std::string text) {
    return toolResultMessage(call.id, failureDocument(std::move(text)), false, call.protocolVersion);
  };
  auto invocation = toolArguments(*call.target, call.arguments);
  if (!invocation) return refuse(invocation.error().message);

  // The call's directory is where its git queries run and its relative
  // paths start; the process's own working directory never changes.
  appDeps deps = deps_;
  if (invocation->directory) {
    if (auto usable = checkDirectory(*invocation->directory); !usable) return refuse(usable.error().message);
    deps.workDir = *invocation->directory;
  }
  deps.stdin = std::make_shared<NoStdin>();
  // A wait reports each poll as progress, and ends with what it has once the
  // input has ended.
  deps.onWaitPoll = [this, &call](std::int64_t polls) {
    if (call.progressToken) sendProgress(call, polls);
    return !windDown_.done();
  };
  if (!deps.sleep) {
    deps.sleep = [this](const Context& ctx, Duration d) { return pauseUntilWindDown(ctx, d, windDown_); };
  }
  auto doc = runCommand(call.ctx, *call.target->command, invocation->given, withDefaults(std::move(deps)));

  // The document is encoded once, and the text block and the structured
  // content both carry that encoding.
  // A result larger than the budget comes as a view of it that fits.
  std::string whole = doc ? doc->compact() : json::encodeCompact(failureEnvelope(doc.error()));
  call.documentBytes = whole.size();
  const std::string document = fitResult(call.target->name, invocation->view, std::move(whole), options_.resultBudget);
  std::string message = toolResultMessage(call.id, document, doc.has_value(), call.protocolVersion);
  if (message.size() + 1 > kMaxMessageBytes) {
    return refuse("send the document: its answer of " + std::to_string(message.size() + 1) +
                  " bytes exceeds the limit of " + std::to_string(kMaxMessageBytes) + " bytes for one message");
  }
  return message;
}

void Server::sendProgress(Call& call, std::int64_t polls) {
  const TimePoint now = call.ctx.now();
  if (call.lastProgress && now - *call.lastProgress < kProgressGap) return;
  call.lastProgress = now;
  Encoder e(Layout::Compact);
  beginMessage(e);
  e.key("method");
  e.string("notifications/progress");
  e.key("params");
  e.beginObject();
  e.key("progressToken");
  encodeValue(e, *call.progressToken);
  e.key("progress");
  e.integer(polls);
  e.key("message");
  e.string("CI poll " + std::to_string(polls));
  e.endObject();
  e.endObject();
  std::lock_guard lock(mu_);
  if (!call.cancelled) writeLocked(std::move(e.text()));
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
      for (const auto& call : running_) {
        call->cancelled = true;
        call->ctx.cancel();
      }
      ended = waitAtMost(changed_, lock, grace, [&] { return running_.empty(); });
    }
  }
  for (auto& worker : workers_) {
    if (!worker.joinable()) continue;
    if (ended)
      worker.join();
    else
      worker.detach();
  }
  return ended;
}

bool serveStdio(int in, appDeps deps, std::shared_ptr<Writer> out, serverOptions options) {
  // Left to the process's exit, not destroyed, when its workers do not end.
  auto server = std::make_unique<Server>(std::move(deps), std::move(out), options);
  std::string buffer;
  bool skipping = false;  // inside a line that was too long, until its end
  std::vector<char> chunk(std::size_t{64} * 1024);
  for (;;) {
    const ssize_t n = ::read(in, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) logLine("read stdin: " + errnoText(errno));
    if (n <= 0) break;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
      if (skipping) {
        skipping = false;
        continue;
      }
      if (end - start > kMaxLineBytes)
        server->refuseLongLine();
      else
        server->handleLine(std::string_view(buffer).substr(start, end - start));
    }
    buffer.erase(0, start);
    if (!skipping && buffer.size() > kMaxLineBytes) {
      server->refuseLongLine();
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
