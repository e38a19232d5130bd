// The headers of a list page: the whole input is the value of a Link header,
// and of an X-Total-Count header, read as the page walk reads them.
//
// Properties: a Link field of any bytes is seen as sent; whether it names a
// next page does not depend on another Link field beside it, which can only
// add its own "next"; X-Total-Count is a count exactly when the value,
// blanks aside, is decimal digits within a signed 64-bit integer, and then
// it is that number.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forge/pages.hpp"
#include "fuzz_support.hpp"

namespace {

using vorn::httpHeader;
using vorn::readPageHeaders;
using vorn::fuzz::require;

std::optional<std::int64_t> referenceCount(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  bool tooLarge = false;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (!tooLarge) value = value * 10 + static_cast<unsigned>(c - '0');
    tooLarge = tooLarge || value > static_cast<unsigned __int128>(INT64_MAX);
  }
  if (tooLarge) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const auto alone = readPageHeaders({{"Link", text}});
  require(alone.linked, "a Link field is seen as sent", text);
  require(!alone.totalCount, "a Link field says nothing of the total", text);

  const auto withNext = readPageHeaders({{"Link", text}, {"link", "<https://h/x?page=2>; rel=\"next\""}});
  require(withNext.linksNext, "a Link field that names next counts beside any other", text);
  const auto withPrev = readPageHeaders({{"LINK", "<https://h/x?page=1>; rel=\"prev\""}, {"Link", text}});
  require(withPrev.linksNext == alone.linksNext, "a Link field beside another leaves its reading alone", text);

  const auto total = readPageHeaders({{"X-Total-Count", text}});
  require(!total.linked && !total.linksNext, "X-Total-Count says nothing of links", text);
  require(total.totalCount == referenceCount(text), "X-Total-Count reads as its decimal digits", text);
  return 0;
}
