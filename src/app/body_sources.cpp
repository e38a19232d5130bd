#include "app/body_sources.hpp"

namespace vorn {

Result<std::string> commandBody(const cli::Invocation& inv, const appDeps& deps) {
  const bool fromFlag = inv.isSet("body");
  const bool fromFile = inv.isSet("body-file");
  const bool fromStdin = inv.boolean("body-stdin");
  if (int(fromFlag) + int(fromFile) + int(fromStdin) > 1) {
    return fail("use only one of --body, --body-file, or --body-stdin");
  }

  if (fromFlag) return inv.string("body");
  if (fromFile) {
    auto content = readFile(inv.string("body-file"));
    if (!content) return wrap("read body file", content.error());
    return content;
  }
  if (fromStdin) {
    auto content = deps.stdin->readAll();
    if (!content) return wrap("read body from stdin", content.error());
    return content;
  }
  return std::string();
}

}  // namespace vorn
