#include "pulls/git_diff.hpp"

#include <charconv>
#include <optional>

namespace vorn {

namespace {

// The lines of a text, one at a time; a last line without a line feed is a
// line too.
class lineCursor {
 public:
  explicit lineCursor(std::string_view text) : text_(text) {}

  bool done() const { return at_ >= text_.size(); }
  // Where the current line starts.
  std::size_t position() const { return at_; }
  // The current line without its line feed.
  std::string_view line() const {
    const auto end = text_.find('\n', at_);
    return text_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
  }
  void next() {
    const auto end = text_.find('\n', at_);
    at_ = end == std::string_view::npos ? text_.size() : end + 1;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// A name as git quotes one that holds unusual bytes: "a/t\303\251st" with C
// escapes and octal bytes. `s` starts at the opening quote; what follows the
// closing one is left in `rest`. nullopt when the quoting is broken.
std::optional<std::string> unquote(std::string_view s, std::string_view* rest) {
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      if (rest != nullptr) *rest = s.substr(i + 1);
      return out;
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    const char e = s[i];
    if (e >= '0' && e <= '7') {
      int value = 0;
      std::size_t digits = 0;
      for (; digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++digits, ++i) value = value * 8 + (s[i] - '0');
      --i;
      out.push_back(static_cast<char>(value & 0xff));
      continue;
    }
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'r':
        out.push_back('\r');
        break;
      default:
        out.push_back(e);  // \" and \\ stand for themselves
    }
  }
  return std::nullopt;
}

// A name of a "---", "+++", "rename from" or similar line: quoted, or as it
// stands up to a tab (git ends a name that holds a blank with one, and
// quotes a name that holds a tab).
std::string nameOf(std::string_view s) {
  if (s.starts_with('"')) {
    if (auto name = unquote(s, nullptr)) return *name;
  }
  return std::string(s.substr(0, s.find('\t')));
}

// The name without git's "a/" or "b/" in front.
std::string withoutPrefix(std::string name, std::string_view prefix) {
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  return name;
}

// The new file's name from the rest of a "diff --git " line, for a file
// whose diff has no "+++" line (a binary file, a change of mode, an empty
// new file): "a/P b/P", the two names alike, or quoted names.
std::string headerName(std::string_view rest) {
  if (rest.starts_with('"')) {
    std::string_view after;
    if (!unquote(rest, &after) || !after.starts_with(' ')) return "";
    after.remove_prefix(1);
    return withoutPrefix(nameOf(after), "b/");
  }
  if (rest.ends_with('"')) {
    const auto quoted = rest.rfind(" \"");
    if (quoted == std::string_view::npos) return "";
    return withoutPrefix(nameOf(rest.substr(quoted + 1)), "b/");
  }
  // Both names are the same file's, so the line is "a/" P " b/" P.
  if (rest.size() >= 5 && (rest.size() - 5) % 2 == 0) {
    const std::size_t n = (rest.size() - 5) / 2;
    if (rest.starts_with("a/") && rest.substr(2 + n, 3) == " b/" && rest.substr(2, n) == rest.substr(5 + n)) {
      return std::string(rest.substr(2, n));
    }
  }
  const auto b = rest.rfind(" b/");
  return b == std::string_view::npos ? std::string(rest) : std::string(rest.substr(b + 3));
}

// The line counts of a hunk header "@@ -a,b +c,d @@ ...", a count left out
// being 1; nullopt for a line that is no hunk header.
struct hunkCounts {
  std::int64_t oldLines = 1;
  std::int64_t newLines = 1;
};

std::optional<hunkCounts> hunkHeader(std::string_view line) {
  hunkCounts counts;
  std::string_view s = line;
  const auto range = [&s](char sign, std::int64_t& count) {
    if (!s.starts_with(sign)) return false;
    s.remove_prefix(1);
    std::int64_t start = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), start);
    if (ec != std::errc()) return false;
    s.remove_prefix(static_cast<std::size_t>(end - s.data()));
    if (s.starts_with(',')) {
      s.remove_prefix(1);
      auto [end2, ec2] = std::from_chars(s.data(), s.data() + s.size(), count);
      if (ec2 != std::errc() || count < 0) return false;
      s.remove_prefix(static_cast<std::size_t>(end2 - s.data()));
    }
    return true;
  };
  if (!s.starts_with("@@ ")) return std::nullopt;
  s.remove_prefix(3);
  if (!range('-', counts.oldLines) || !s.starts_with(' ')) return std::nullopt;
  s.remove_prefix(1);
  if (!range('+', counts.newLines) || !s.starts_with(" @@")) return std::nullopt;
  return counts;
}

// Reads the lines of one hunk after its header, counting what it adds and
// removes. Stops at the first line that does not fit the counts.
void readHunk(lineCursor& at, hunkCounts left, diffFileOutput& file) {
  while (!at.done() && (left.oldLines > 0 || left.newLines > 0)) {
    const std::string_view line = at.line();
    // An empty line stands for an empty context line, as patch reads it.
    const char kind = line.empty() ? ' ' : line.front();
    if (kind == ' ' && left.oldLines > 0 && left.newLines > 0) {
      --left.oldLines;
      --left.newLines;
    } else if (kind == '-' && left.oldLines > 0) {
      --left.oldLines;
      ++file.Deletions;
    } else if (kind == '+' && left.newLines > 0) {
      --left.newLines;
      ++file.Additions;
    } else if (kind != '\\') {
      return;
    }
    at.next();
  }
  // "\ No newline at end of file" after the hunk's last line.
  while (!at.done() && at.line().starts_with('\\')) at.next();
}

// What the header lines of one file said.
struct fileHeader {
  std::string fromHeader;  // the name on the "diff --git" line
  std::optional<std::string> minus, plus, renameFrom, renameTo, copyFrom, copyTo;
  bool added = false;
  bool deleted = false;
};

// The file's path, old path and status from its header lines.
void settleNames(const fileHeader& h, diffFileOutput& file) {
  const bool minusNull = h.minus == "/dev/null";
  const bool plusNull = h.plus == "/dev/null";
  const std::string newName = h.plus && !plusNull ? withoutPrefix(*h.plus, "b/") : h.fromHeader;
  const std::string oldName = h.minus && !minusNull ? withoutPrefix(*h.minus, "a/") : h.fromHeader;
  if (h.renameFrom || h.renameTo) {
    file.Status = "renamed";
    file.Path = h.renameTo.value_or(newName);
    file.OldPath = h.renameFrom.value_or(oldName);
  } else if (h.copyFrom || h.copyTo) {
    file.Status = "copied";
    file.Path = h.copyTo.value_or(newName);
    file.OldPath = h.copyFrom.value_or(oldName);
  } else if (h.added || minusNull) {
    file.Status = "added";
    file.Path = newName;
  } else if (h.deleted || plusNull) {
    file.Status = "deleted";
    file.Path = oldName;
  } else {
    file.Status = "modified";
    file.Path = newName;
  }
}

// Reads one file from its "diff --git" line to the end of its hunks.
diffFileOutput readFile(lineCursor& at, std::string_view text) {
  diffFileOutput file;
  fileHeader h;
  h.fromHeader = headerName(at.line().substr(11));
  at.next();
  const auto after = [](std::string_view line, std::string_view prefix) { return line.substr(prefix.size()); };
  while (!at.done()) {
    const std::string_view line = at.line();
    if (line.starts_with("diff --git ") || line.starts_with("@@ ")) break;
    if (line.starts_with("new file mode ")) {
      h.added = true;
    } else if (line.starts_with("deleted file mode ")) {
      h.deleted = true;
    } else if (line.starts_with("rename from ")) {
      h.renameFrom = nameOf(after(line, "rename from "));
    } else if (line.starts_with("rename to ")) {
      h.renameTo = nameOf(after(line, "rename to "));
    } else if (line.starts_with("copy from ")) {
      h.copyFrom = nameOf(after(line, "copy from "));
    } else if (line.starts_with("copy to ")) {
      h.copyTo = nameOf(after(line, "copy to "));
    } else if (line.starts_with("--- ")) {
      h.minus = nameOf(after(line, "--- "));
    } else if (line.starts_with("+++ ")) {
      h.plus = nameOf(after(line, "+++ "));
    } else if (line.starts_with("Binary files ")) {
      file.Binary = true;
    } else if (line == "GIT binary patch") {
      // The encoded data runs to the next file.
      file.Binary = true;
      at.next();
      while (!at.done() && !at.line().starts_with("diff --git ")) at.next();
      break;
    }
    at.next();
  }
  settleNames(h, file);
  std::size_t patchStart = std::string_view::npos;
  while (!at.done()) {
    const auto counts = hunkHeader(at.line());
    if (!counts) break;
    if (patchStart == std::string_view::npos) patchStart = at.position();
    at.next();
    readHunk(at, *counts, file);
  }
  if (patchStart != std::string_view::npos)
    file.Patch = std::string(text.substr(patchStart, at.position() - patchStart));
  return file;
}

}  // namespace

std::vector<diffFileOutput> parseGitDiff(std::string_view text, diffText whole) {
  std::vector<diffFileOutput> files;
  lineCursor at(text);
  while (!at.done()) {
    if (!at.line().starts_with("diff --git ")) {
      at.next();
      continue;
    }
    files.push_back(readFile(at, text));
  }
  if (whole == diffText::Cut && !files.empty()) files.pop_back();
  return files;
}

}  // namespace vorn
