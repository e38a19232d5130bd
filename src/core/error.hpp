#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// What kind of failure an error is, for the few callers that must branch on
// it; they never match the text. Kept through every wrap.
enum class ErrorKind {
  Other,
  DeadlineExceeded,  // a context's deadline passed
  Canceled,          // a context was cancelled
  HTTPStatus,        // the forge answered outside 200-299; the code is in httpStatus
};

// An error travels up the call chain as a value; each layer that adds context
// prefixes "what failed: " and passes the rest through unchanged.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
  int httpStatus = 0;  // the reply's status code, for ErrorKind::HTTPStatus
};

template <class T>
using Result = std::expected<T, Error>;

// The result of an operation that produces nothing but can fail.
using Status = std::expected<void, Error>;

// An error with the given text, ready to return from a function returning Result.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// An error of a given kind.
inline std::unexpected<Error> fail(ErrorKind kind, std::string message, int httpStatus = 0) {
  return std::unexpected(Error{std::move(message), kind, httpStatus});
}

// The error `e` behind the prefix "what failed: ", of the same kind.
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& e) {
  std::string message;
  message.reserve(prefix.size() + 2 + e.message.size());
  message.append(prefix).append(": ").append(e.message);
  return std::unexpected(Error{std::move(message), e.kind, e.httpStatus});
}

inline Status ok() { return {}; }

}  // namespace vorn
