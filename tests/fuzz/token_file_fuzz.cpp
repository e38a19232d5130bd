// The token file loader: the whole input is the content of auth.json, written
// to a file in a temporary directory of this process and loaded.
//
// Properties: a store that loads saves and loads again to the same entries,
// and every entry is what a lookup by its key finds; a store that does not
// load fails with "parse auth config: " and a text that carries nothing of
// the file, whose strings are tokens.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "auth/token_store.hpp"
#include "fuzz_support.hpp"
#include "temp_dir.hpp"

namespace {

using vorn::fuzz::require;

const vorn::testkit::TempDir& scratch() {
  static const vorn::testkit::TempDir dir;
  return dir;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  require(f != nullptr, "the scratch file opens", path);
  require(std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "the scratch file is written", path);
}

// The file's strings are tokens: the error never carries a piece of it.
void checkQuotesNothing(const std::string& message) {
  constexpr std::string_view kPrefix = "parse auth config: ";
  const bool own = message.starts_with(kPrefix) &&
                   vorn::fuzz::isParseOrDecodeError(std::string_view(message).substr(kPrefix.size()));
  require(own, "a bad store fails with the parser's or decoder's own text", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch() / "auth.json";
  const std::string copy = scratch() / "copy/auth.json";
  writeFile(path, data, size);

  auto config = vorn::loadAuthConfig(path);
  if (!config) {
    checkQuotesNothing(config.error().message);
    return 0;
  }
  for (const auto& [server, entry] : config->Tokens) {
    auto found = vorn::tokenForServer(path, server);
    require(found.has_value() && *found == entry.Token, "a lookup finds the stored token", server);
  }

  // Decoded strings are UTF-8 by then, so the store always saves.
  auto saved = vorn::saveAuthConfig(copy, *config);
  require(saved.has_value(), "a loaded store saves", saved ? "" : saved.error().message);
  auto reloaded = vorn::loadAuthConfig(copy);
  require(reloaded.has_value(), "a saved store loads", reloaded ? "" : reloaded.error().message);
  require(reloaded->Tokens.size() == config->Tokens.size(), "a saved store keeps every entry");
  for (const auto& [server, entry] : config->Tokens) {
    auto it = reloaded->Tokens.find(server);
    require(it != reloaded->Tokens.end() && it->second.Token == entry.Token, "a saved store keeps every token", server);
  }
  std::filesystem::remove(copy);
  return 0;
}
