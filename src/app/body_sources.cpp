#include "app/body_sources.hpp"

#include "app/config_path.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

// The most a description may hold: the forge keeps far less, so this is
// far above any real body, and a file or stream past it is no description.
constexpr std::size_t kMaxBodyBytes = 16u << 20;

Result<std::string> readNamedFile(const std::string& path, const appDeps& deps) {
  FileIdentity identity;
  TRY_ASSIGN(std::string content, readRegularFile(path, kMaxBodyBytes, nullptr, &identity));
  // The token store is a regular file too: a body file named by a caller
  // (an agent's prompt, a crafted instruction) must not send its tokens to
  // the forge as an issue's text. The comparison is of the files, so no
  // link or other name for the store gets through. Without a store path
  // there is no store to protect.
  if (auto store = authConfigPath(deps.authPath)) {
    if (fileIdentity(*store) == identity) return fail("refusing to read the token store");
  }
  return content;
}

}  // namespace

Result<std::string> readInputFile(const std::string& path, const appDeps& deps) {
  return readNamedFile(path.starts_with('/') || deps.workDir.empty() ? path : deps.workDir + "/" + path, deps);
}

Result<std::string> readInputStdin(const appDeps& deps, std::string_view noun) {
  TRY_ASSIGN(std::string content, deps.stdin->readUpTo(kMaxBodyBytes));
  if (content.size() > kMaxBodyBytes) {
    return fail(std::string(noun) + " is larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
  }
  return content;
}

Result<std::string> commandBody(const bodyInput& in, const appDeps& deps) {
  if (in.Text) return *in.Text;
  if (in.File) {
    auto content = readInputFile(*in.File, deps);
    if (!content) return wrap("read body file", content.error());
    return content;
  }
  if (in.Stdin) {
    auto content = readInputStdin(deps, "body");
    if (!content) return wrap("read body from stdin", content.error());
    return content;
  }
  return std::string();
}

}  // namespace vorn
