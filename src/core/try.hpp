#pragma once

#include <expected>
#include <utility>

// The one sanctioned way to pass an error up unchanged. A macro, because only
// a macro can return from the calling function; everything else stays a
// function or a template.
//
//   TRY(saveAuthToken(path, server, token));          // a Status
//   TRY_ASSIGN(auto repo, gitRepoContext(ctx, query)); // a Result<T>
//
// Either returns std::unexpected with the same error when the expression
// holds one; TRY_ASSIGN otherwise moves the value into its left-hand side.
// Where a layer adds context, write the `if` and `wrap(...)` out instead.

#define VORN_TRY_CONCAT_(a, b) a##b
#define VORN_TRY_CONCAT(a, b) VORN_TRY_CONCAT_(a, b)
#define VORN_TRY_VAR VORN_TRY_CONCAT(vornTry_, __LINE__)

#define TRY(...)                                                         \
  do {                                                                   \
    auto&& vornTryResult_ = (__VA_ARGS__);                               \
    if (!vornTryResult_) return std::unexpected(vornTryResult_.error()); \
  } while (false)

#define TRY_ASSIGN(lhs, ...)                                       \
  auto VORN_TRY_VAR = (__VA_ARGS__);                               \
  if (!VORN_TRY_VAR) return std::unexpected(VORN_TRY_VAR.error()); \
  lhs = std::move(*VORN_TRY_VAR)
