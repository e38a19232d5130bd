#pragma once

#include <optional>
#include <string>

#include "app/deps.hpp"
#include "core/try.hpp"
#include "forge/endpoints.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"

namespace vorn {

// Sends one request to the endpoint's server: Accept (and Content-Type with a
// body) set to application/json, Authorization "token <t>" when a token is
// stored for that server; the token store is read for every request, so a
// token stored meanwhile is used from the next request on. A reply with a
// status from 200 to 299 comes back with its body unread; every other reply
// becomes "ForgeJo API returned %s: %s" with the status text and the whole
// body. Other failures: "create ForgeJo API request: %w", the token store's
// own error, "call ForgeJo API: %w", "read ForgeJo API error response: %w".
Result<httpResponse> doAPIRequest(const Context& ctx, const std::string& method, const endpointURL& url,
                                  const appDeps& deps, const std::optional<std::string>& body);

// The request doAPIRequest sends, headers and token set; its errors are
// doAPIRequest's before anything is sent.
Result<httpRequest> newAPIRequest(const Context& ctx, const std::string& method, const endpointURL& url,
                                  const appDeps& deps, const std::optional<std::string>& body);

// What doAPIRequest makes of the client's answer to its request: a success
// reply with its body unread, or the same errors ("call ForgeJo API: %w",
// "ForgeJo API returned %s: %s", "read ForgeJo API error response: %w"),
// never holding the token `request` sent.
Result<httpResponse> checkAPIReply(Result<httpResponse> reply, const httpRequest& request);

// GET without a body; the whole reply body. "read ForgeJo API response: %w"
// when the body cannot be read.
Result<std::string> getBytes(const Context& ctx, const endpointURL& url, const appDeps& deps);

// The first bytes of a reply body, and whether the body went on past them.
struct boundedBody {
  std::string bytes;
  bool truncated = false;
};

// GET without a body; the reply body up to `limit` bytes. A longer body is
// not received past the limit: its first `limit` bytes come back with
// `truncated` set. "read ForgeJo API response: %w" when the body cannot be
// read before the limit.
Result<boundedBody> getUpTo(const Context& ctx, const endpointURL& url, const appDeps& deps, std::size_t limit);

// GET without a body; the whole reply body written to `sink` as it arrives.
// "read ForgeJo API response: %w" when the body cannot be read or written.
Status getInto(const Context& ctx, const endpointURL& url, const appDeps& deps, Writer& sink);

// The first JSON value of a success reply, and the body closed. A body that
// broke off after that value was complete still yields it, since nothing
// after the value is needed; otherwise the read failure is the error.
Result<json::Value> readFirstJSONValue(httpResponse& reply);

// Decodes the first JSON value of a success reply into `destination` and
// closes the body: "decode ForgeJo API response: %w" when it does not decode.
template <class T>
Status decodeReply(httpResponse& reply, T& destination) {
  auto value = readFirstJSONValue(reply);
  if (!value) return wrap("decode ForgeJo API response", value.error());
  if (auto s = json::decodeValue(*value, destination, ""); !s) return wrap("decode ForgeJo API response", s.error());
  return ok();
}

// Sends the request and decodes the first JSON value of the reply into
// `destination` (a record or a list of records); without one the reply body
// is closed unread. "decode ForgeJo API response: %w" when it does not decode.
template <class T>
Status doJSON(const Context& ctx, const std::string& method, const endpointURL& url, const appDeps& deps,
              const std::optional<std::string>& body, T* destination) {
  TRY_ASSIGN(auto reply, doAPIRequest(ctx, method, url, deps, body));
  if (destination == nullptr) return ok();
  return decodeReply(reply, *destination);
}

// Like doJSON without a body: GET requests and the like.
template <class T>
Status doJSON(const Context& ctx, const std::string& method, const endpointURL& url, const appDeps& deps,
              T* destination) {
  return doJSON(ctx, method, url, deps, std::nullopt, destination);
}

// Sends `payload` as compact JSON (fields in declared order, "<" ">" "&"
// escaped) and decodes the reply into `destination` when given.
template <class Payload, class T>
Status sendJSON(const Context& ctx, const std::string& method, const endpointURL& url, const appDeps& deps,
                const Payload& payload, T* destination) {
  return doJSON(ctx, method, url, deps, std::optional<std::string>(json::encodeCompact(payload)), destination);
}

// A destination for requests whose reply is not decoded.
struct noReply {
  template <class F>
  void fields(F&) {}
};
inline constexpr noReply* kNoReply = nullptr;

}  // namespace vorn
