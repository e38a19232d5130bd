/*
 * Sorts one line of input into a message to handle, an answer to send at once, or nothing, and
 * builds the error answers. readMessage parses the line and then tests its members in a fixed
 * order: the cases that get no answer come first, then the id, and only then the faults whose
 * answer can carry that id. Ids are held as compact JSON text from there on, so a string id keeps
 * its quotes and goes into an answer unchanged. Nothing is kept between lines.
 */
#include "mcp/jsonrpc.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"

namespace vorn::mcp {

namespace {

using json::Value;

constexpr std::size_t kQuotedName = 256;

struct rpcErrorBody {
  int Code = 0;
  std::string Message;
  json::RawJSON Data;

  template <class F>
  void fields(F& f) {
    f("code", Code);
    f("message", Message);
    f.omitEmpty("data", Data);
  }
};

struct rpcErrorMessage {
  std::string JSONRPC = "2.0";
  json::RawJSON ID;
  rpcErrorBody Error;

  template <class F>
  void fields(F& f) {
    f("jsonrpc", JSONRPC);
    f.omitEmpty("id", ID);
    f("error", Error);
  }
};

bool isString(const Value* v) { return v != nullptr && v->kind == Value::Kind::String; }

// A request id or a progress token: a string or a whole number.
bool isIdentifier(const Value* v) {
  return v != nullptr &&
         (v->kind == Value::Kind::String || v->kind == Value::Kind::Integer || v->kind == Value::Kind::Unsigned);
}

rpcRead answer(std::string text) { return rpcRead{.answer = std::move(text)}; }

}  // namespace

std::string errorAnswer(const std::string* id, rpcError code, std::string message, json::RawJSON data) {
  rpcErrorMessage m{.Error = {.Code = static_cast<int>(code), .Message = std::move(message), .Data = std::move(data)}};
  // Without an id the text stays empty, and omitEmpty then leaves the whole "id" member out
  // instead of writing a null.
  if (id != nullptr) m.ID.text = *id;
  return json::encodeCompact(m);
}

std::optional<std::string> identifierText(const Value* v) {
  if (!isIdentifier(v)) return std::nullopt;
  return json::encodeCompact(*v);
}

std::string quoteName(std::string_view name) {
  std::size_t cut = 0;
  for (std::size_t n = 0; cut < name.size(); ++n) {
    // n counts characters and cut counts bytes, and the test runs only while bytes remain: a name
    // of exactly 256 characters is quoted whole, while one of 300 ASCII letters stops at byte 256
    // and is marked as a name of 300 bytes.
    if (n == kQuotedName)
      return quote(std::string(name.substr(0, cut))) + " (cut: a name of " + std::to_string(name.size()) + " bytes)";
    cut += static_cast<std::size_t>(decodeRune(name, cut).size);
  }
  return quote(std::string(name));
}

rpcRead readMessage(std::string_view line) {
  auto parsed = json::parse(line, json::ParseMode::WholeInput, kMaxParsedMessage);
  if (!parsed) return answer(errorAnswer(nullptr, rpcError::ParseError, "parse error: " + parsed.error().message));
  Value& msg = *parsed;
  if (msg.kind == Value::Kind::Array) {
    return answer(errorAnswer(nullptr, rpcError::InvalidRequest, "invalid request: batches are not supported"));
  }
  if (msg.kind != Value::Kind::Object) {
    return answer(errorAnswer(nullptr, rpcError::InvalidRequest, "invalid request: not a JSON object"));
  }
  const Value* id = json::member(&msg, "id");
  const Value* method = json::member(&msg, "method");
  // Not const, unlike the others, because the params are moved out of the parsed message.
  Value* params = json::member(&msg, "params");
  const Value* version = json::member(&msg, "jsonrpc");
  const bool versionOK = isString(version) && version->text == "2.0";

  // A notification is never answered, not even a malformed one.
  if (id == nullptr && method != nullptr) {
    if (!versionOK || !isString(method)) return {};
    return rpcRead{.message = rpcMessage{.kind = rpcMessage::Kind::Notification,
                                         .method = method->text,
                                         .params = params != nullptr ? std::move(*params) : Value{},
                                         .hasParams = params != nullptr}};
  }
  // A response: the server sends no requests, so there is nothing it answers.
  if (method == nullptr && id != nullptr &&
      (json::member(&msg, "result") != nullptr || json::member(&msg, "error") != nullptr)) {
    return {};
  }
  // An id of null is present but is no identifier, so it ends here and the answer carries no id.
  // Past this point the id can be missing only when the method is missing too.
  if (id != nullptr && !isIdentifier(id)) {
    return answer(errorAnswer(nullptr, rpcError::InvalidRequest, "invalid request: id must be a string or an integer"));
  }
  // The id the answer carries is the one the parser read (the last of
  // several, as for every member), written anew: a text the parser could
  // not keep (a lone surrogate) comes back as U+FFFD.
  const std::string idText = id != nullptr ? json::encodeCompact(*id) : "";
  const std::string* readableID = id != nullptr ? &idText : nullptr;
  if (!versionOK) {
    return answer(errorAnswer(readableID, rpcError::InvalidRequest, "invalid request: jsonrpc must be \"2.0\""));
  }
  if (!isString(method)) {
    return answer(errorAnswer(readableID, rpcError::InvalidRequest, "invalid request: method must be a string"));
  }
  // A request has an id here: a message with a method but no id returned above as a notification,
  // and one without a method failed the check just before.
  return rpcRead{.message = rpcMessage{.kind = rpcMessage::Kind::Request,
                                       .id = idText,
                                       .method = method->text,
                                       .params = params != nullptr ? std::move(*params) : Value{},
                                       .hasParams = params != nullptr}};
}

}  // namespace vorn::mcp
