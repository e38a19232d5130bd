#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// An error travels up the call chain as a value; each layer that adds context
// prefixes "what failed: " and passes the rest through unchanged.
struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// The result of an operation that produces nothing but can fail.
using Status = std::expected<void, Error>;

// An error with the given text, ready to return from a function returning Result.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

// The error `e` behind the prefix "what failed: ".
inline std::unexpected<Error> wrap(std::string_view prefix, const Error& e) {
  std::string message;
  message.reserve(prefix.size() + 2 + e.message.size());
  message.append(prefix).append(": ").append(e.message);
  return std::unexpected(Error{std::move(message)});
}

inline Status ok() { return {}; }

}  // namespace vorn
