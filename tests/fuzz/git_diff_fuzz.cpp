// The diff reader of `pr diff`: the whole input is the text of a diff; its
// first two bytes also choose a point at which the text is cut, as a diff
// read up to its limit is.
//
// Properties: a file's patch is a piece of the text that starts at a hunk
// header; its counts are no more than the lines it holds; its status is one
// of the five words; and the files read from a cut text are the first files
// of the whole text, each the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "json/write.hpp"
#include "pulls/git_diff.hpp"

namespace {

using vorn::diffText;
using vorn::fuzz::require;
using vorn::fuzz::violated;

void checkFile(const vorn::diffFileOutput& f, std::string_view text) {
  require(f.Status == "added" || f.Status == "deleted" || f.Status == "modified" || f.Status == "renamed" ||
              f.Status == "copied",
          "a status is one of the five words", f.Status);
  require(f.OldPath.empty() || f.Status == "renamed" || f.Status == "copied", "only a rename or copy has an old path");
  if (f.Patch.empty()) {
    require(f.Additions == 0 && f.Deletions == 0, "a file without hunks counts no lines");
    return;
  }
  require(f.Patch.starts_with("@@ "), "a patch starts at a hunk header", f.Patch);
  require(text.find(f.Patch) != std::string_view::npos, "a patch is a piece of the text", f.Patch);
  std::int64_t lines = 0;
  for (char c : f.Patch) lines += c == '\n' ? 1 : 0;
  if (!f.Patch.ends_with('\n')) ++lines;
  require(f.Additions >= 0 && f.Deletions >= 0 && f.Additions + f.Deletions <= lines,
          "the counts are at most the lines of the patch", f.Patch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto whole = vorn::parseGitDiff(text, diffText::Whole);
  for (const auto& f : whole) checkFile(f, text);

  const std::size_t cut = size < 2 ? size : (data[0] * 256u + data[1]) % (size + 1);
  const auto part = vorn::parseGitDiff(text.substr(0, cut), diffText::Cut);
  if (part.size() > whole.size()) violated("a cut text holds no more files than the whole", text.substr(0, cut));
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (vorn::json::encodeCompact(part[i]) != vorn::json::encodeCompact(whole[i])) {
      violated("a file read whole from a cut text is the whole text's", vorn::json::encodeCompact(part[i]));
    }
  }
  return 0;
}
