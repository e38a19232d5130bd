#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "json/write.hpp"

namespace vorn::mcp {

// The JSON-RPC error codes the server answers with.
enum class rpcError : int {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
};

// The most memory one message may take once parsed: a tool call's
// arguments hold a body of a few megabytes at most, while a line of 16 MiB
// of "[0,0,...]" would take a gigabyte.
inline constexpr std::size_t kMaxParsedMessage = std::size_t{64} << 20;

// A message from the client, as the framing read it.
struct rpcMessage {
  enum class Kind { Request, Notification };
  Kind kind = Kind::Request;
  // Request: the id as the parser read it, as compact JSON (a string or an
  // integer); how the answer and a cancellation name the request.
  std::string id;
  std::string method;
  json::Value params;
  bool hasParams = false;  // the message has "params", if only a null one
};

// What one line of input is: a message to handle, an answer to send at once
// (the line was no valid request), or neither (a response, or a malformed
// notification, which is never answered).
struct rpcRead {
  std::optional<rpcMessage> message;
  std::string answer;
};

// Reads one line of input, its line feed removed.
rpcRead readMessage(std::string_view line);

// Answers: a result, and an error, with the request's id (none when it was
// unreadable: the protocol allows that, and clients refuse a null one).
template <class T>
struct rpcResultMessage {
  std::string JSONRPC = "2.0";
  json::RawJSON ID;
  T Result;

  template <class F>
  void fields(F& f) {
    f("jsonrpc", JSONRPC);
    f("id", ID);
    f("result", Result);
  }
};

template <class T>
std::string resultAnswer(std::string_view id, T result) {
  return json::encodeCompact(rpcResultMessage<T>{.ID = {std::string(id)}, .Result = std::move(result)});
}

std::string errorAnswer(const std::string* id, rpcError code, std::string message, json::RawJSON data = {});

// A notification the server sends.
template <class T>
struct rpcNotification {
  std::string JSONRPC = "2.0";
  std::string Method;
  T Params;

  template <class F>
  void fields(F& f) {
    f("jsonrpc", JSONRPC);
    f("method", Method);
    f("params", Params);
  }
};

// The compact JSON of an id or a progress token (a string or a whole
// number); none for a missing value or any other kind.
std::optional<std::string> identifierText(const json::Value* v);

// A name from the client quoted for an error text, cut to its first 256
// characters (and marked) when longer, so no answer grows with it.
std::string quoteName(std::string_view name);

}  // namespace vorn::mcp
