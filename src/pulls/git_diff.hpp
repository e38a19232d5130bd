#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One file of a diff, as `pr diff` prints it.
struct diffFileOutput {
  std::string Path;     // the file as the change leaves it (as it was, for a deleted file)
  std::string OldPath;  // the file it came from, for a rename or a copy; "" otherwise
  std::string Status;   // added, deleted, modified, renamed or copied
  bool Binary = false;  // the diff shows no lines for it
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::string Patch;  // the file's hunks as the diff gives them, from its first "@@" line

  template <class F>
  void fields(F& f) {
    f("path", Path);
    f("old_path", OldPath);
    f("status", Status);
    f("binary", Binary);
    f("additions", Additions);
    f("deletions", Deletions);
    f("patch", Patch);
  }
};

// Whether a diff's text is whole or only its first part.
enum class diffText { Whole, Cut };

// The files of a diff in git's format ("diff --git" headers, extended header
// lines, "---"/"+++" names, hunks), in the order the diff lists them. Lines
// are counted by the hunk headers, so a removed line that reads "-- a/x" is
// never taken for a header. Text before the first header is skipped, and so
// is anything that is not part of a file's header or hunks. A cut text's
// last file is left out: its end may be missing. Never fails: what cannot be
// read as a diff yields no files.
std::vector<diffFileOutput> parseGitDiff(std::string_view text, diffText whole);

}  // namespace vorn
