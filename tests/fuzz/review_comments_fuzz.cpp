// The line comments of `pr review` (--comments-file, --comments-stdin, and
// the same array from any other caller): the whole input is the JSON text.
//
// Properties: what is accepted keeps the array's entries in order, each
// with a path, a body and exactly one position above zero, and the same
// comments written back as {"path", "line", "side", "body"} read the same;
// what is refused names the array or the entry it refuses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "pulls/pull_review.hpp"

namespace {

using vorn::fuzz::require;
using vorn::fuzz::violated;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = vorn::json::parse(text, vorn::json::ParseMode::WholeInput);
  if (!value) return 0;
  auto comments = vorn::reviewCommentsFromJSON(*value);
  if (!comments) {
    require(comments.error().message.starts_with("comments"), "an error names the array or its entry",
            comments.error().message);
    return 0;
  }
  require(comments->size() == value->items.size(), "every entry is kept");
  std::string again = "[";
  for (const auto& c : *comments) {
    require(!c.Path.empty() && !c.Body.empty(), "a comment has a path and a body");
    require((c.NewPosition > 0) != (c.OldPosition > 0) && c.NewPosition >= 0 && c.OldPosition >= 0,
            "a comment has exactly one position");
    if (again.size() > 1) again += ",";
    again += "{\"path\":" + vorn::json::encodeCompact(c.Path) +
             ",\"line\":" + std::to_string(c.NewPosition > 0 ? c.NewPosition : c.OldPosition) + ",\"side\":\"" +
             (c.NewPosition > 0 ? "new" : "old") + "\",\"body\":" + vorn::json::encodeCompact(c.Body) + "}";
  }
  again += "]";
  auto reparsed = vorn::json::parse(again, vorn::json::ParseMode::WholeInput);
  if (!reparsed) violated("the comments written back parse", again);
  auto reread = vorn::reviewCommentsFromJSON(*reparsed);
  if (!reread || vorn::json::encodeCompact(*reread) != vorn::json::encodeCompact(*comments)) {
    violated("the comments written back read the same", again);
  }
  return 0;
}
