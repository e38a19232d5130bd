#include "app/body_sources.hpp"

namespace vorn {

Result<std::string> commandBody(const bodyInput& in, const appDeps& deps) {
  if (in.Text) return *in.Text;
  if (in.File) {
    const std::string& path = in.File->starts_with('/') || deps.workDir.empty() ? *in.File
                                                                               : deps.workDir + "/" + *in.File;
    auto content = readFile(path);
    if (!content) return wrap("read body file", content.error());
    return content;
  }
  if (in.Stdin) {
    auto content = deps.stdin->readAll();
    if (!content) return wrap("read body from stdin", content.error());
    return content;
  }
  return std::string();
}

}  // namespace vorn
