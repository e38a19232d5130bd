#include "forge/request.hpp"

#include "auth/token_store.hpp"
#include "core/quote.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

// A method is an HTTP token: letters, digits and !#$%&'*+-.^_`|~.
bool validMethod(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method) {
    bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!token && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// The endpoint needs no parsing: it was built from a server that was read as
// a host when the repository context was made.
Result<httpRequest> newRequest(const Context& ctx, const std::string& method, const endpointURL& url,
                               const std::optional<std::string>& body) {
  if (!validMethod(method)) return fail("invalid method " + quote(method));
  httpRequest request;
  request.ctx = ctx;
  request.method = method;
  request.url = url.text();
  request.body = body;
  return request;
}

// An error whose text holds the token sent (a forge that echoes the request's
// headers in its error page) has it replaced before anyone sees it.
Error withoutToken(Error e, const httpRequest& request) {
  const auto header = request.header("Authorization");
  if (!header || !header->starts_with("token ")) return e;
  const std::string token = header->substr(6);
  if (token.empty()) return e;
  for (std::size_t at = 0; (at = e.message.find(token, at)) != std::string::npos; at += 3) {
    e.message.replace(at, token.size(), "***");
  }
  return e;
}

// The whole body of a reply, which is closed afterwards.
Result<std::string> readAndClose(httpResponse& reply) {
  if (!reply.body) return std::string();
  auto text = reply.body->readAll();
  reply.body.reset();
  return text;
}

// Keeps the first `limit` bytes written to it and refuses the rest, which
// ends the transfer: what lies past the limit is never received.
class BoundedSink final : public Writer {
 public:
  explicit BoundedSink(std::size_t limit) : limit_(limit) {}

  Status write(std::string_view bytes) override {
    const std::size_t room = limit_ - held_.size();
    if (bytes.size() <= room) {
      held_.append(bytes);
      return ok();
    }
    held_.append(bytes.substr(0, room));
    full_ = true;
    return fail("reply body longer than " + std::to_string(limit_) + " bytes");
  }

  // Whether more arrived than the limit holds.
  bool full() const { return full_; }
  std::string take() { return std::move(held_); }

 private:
  std::size_t limit_;
  std::string held_;
  bool full_ = false;
};

}  // namespace

Result<httpResponse> doAPIRequest(const Context& ctx, const std::string& method, const endpointURL& url,
                                  const appDeps& deps, const std::optional<std::string>& body) {
  TRY_ASSIGN(auto request, newAPIRequest(ctx, method, url, deps, body));
  return checkAPIReply(deps.httpClient->Do(request), request);
}

Result<httpRequest> newAPIRequest(const Context& ctx, const std::string& method, const endpointURL& url,
                                  const appDeps& deps, const std::optional<std::string>& body) {
  auto request = newRequest(ctx, method, url, body);
  if (!request) return wrap("create ForgeJo API request", request.error());
  request->setHeader("Accept", "application/json");
  if (body) request->setHeader("Content-Type", "application/json");

  TRY_ASSIGN(auto token, tokenForServer(deps.authPath, url.server));
  if (!token.empty()) request->setHeader("Authorization", "token " + token);
  return request;
}

Result<httpResponse> checkAPIReply(Result<httpResponse> reply, const httpRequest& request) {
  if (!reply) return std::unexpected(withoutToken(wrap("call ForgeJo API", reply.error()).error(), request));
  if (reply->statusCode >= 200 && reply->statusCode <= 299) return reply;

  auto text = readAndClose(*reply);
  if (!text)
    return std::unexpected(withoutToken(wrap("read ForgeJo API error response", text.error()).error(), request));
  return std::unexpected(withoutToken(
      Error{"ForgeJo API returned " + reply->status + ": " + *text, ErrorKind::HTTPStatus, reply->statusCode},
      request));
}

Status getInto(const Context& ctx, const endpointURL& url, const appDeps& deps, Writer& sink) {
  TRY_ASSIGN(auto request, newAPIRequest(ctx, "GET", url, deps, std::nullopt));
  request.bodySink = &sink;
  TRY_ASSIGN(auto reply, checkAPIReply(deps.httpClient->Do(request), request));
  // What a client that cannot stream kept in the reply goes to the sink now.
  auto rest = readAndClose(reply);
  if (!rest) return wrap("read ForgeJo API response", rest.error());
  if (auto written = sink.write(*rest); !written) return wrap("read ForgeJo API response", written.error());
  return ok();
}

Result<std::string> getBytes(const Context& ctx, const endpointURL& url, const appDeps& deps) {
  TRY_ASSIGN(auto reply, doAPIRequest(ctx, "GET", url, deps, std::nullopt));
  auto bytes = readAndClose(reply);
  if (!bytes) return wrap("read ForgeJo API response", bytes.error());
  return bytes;
}

Result<boundedBody> getUpTo(const Context& ctx, const endpointURL& url, const appDeps& deps, std::size_t limit) {
  BoundedSink sink(limit);
  auto received = getInto(ctx, url, deps, sink);
  // The sink's own refusal ended the transfer: the bytes it holds are the answer.
  if (!received && !sink.full()) return std::unexpected(received.error());
  const bool truncated = sink.full();
  return boundedBody{sink.take(), truncated};
}

Result<json::Value> readFirstJSONValue(httpResponse& reply) {
  if (!reply.body) return json::parse("", json::ParseMode::FirstValue);
  auto text = reply.body->readAll();
  if (text) {
    reply.body.reset();
    return json::parse(*text, json::ParseMode::FirstValue);
  }
  auto value = json::parse(reply.body->receivedBeforeFailure(), json::ParseMode::FirstValue);
  reply.body.reset();
  if (value) return value;
  return std::unexpected(text.error());
}

}  // namespace vorn
