#include "pulls/pull_diff_view.hpp"

#include <optional>
#include <vector>

#include "json/write.hpp"
#include "view/fit.hpp"

namespace vorn {

namespace {

// A file of a page of files: its patch may keep only its first lines.
struct viewDiffFileOutput {
  diffFileOutput File;
  std::int64_t PatchCutLines = 0;  // the lines of the patch left out after it

  template <class F>
  void fields(F& f) {
    f.embed(File);
    f.omitEmpty("patch_cut_lines", PatchCutLines);
  }
};

struct diffFilesPageOutput {
  contextOutput Envelope;
  std::vector<viewDiffFileOutput> Files;
  diffTotalsOutput Totals;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("files", Files);
    f("totals", Totals);
    f("truncated", Truncated);
  }
};

// Some lines of one file's patch.
struct diffPatchLinesOutput {
  std::string Path;
  std::string OldPath;
  std::string Status;
  std::int64_t LineCount = 0;  // of the whole patch
  std::int64_t Start = 0;      // the number of the first line sent, from 1
  std::string Patch;           // the lines sent, each ending in "\n" as in the diff

  template <class F>
  void fields(F& f) {
    f("path", Path);
    f("old_path", OldPath);
    f("status", Status);
    f("line_count", LineCount);
    f("start", Start);
    f("patch", Patch);
  }
};

struct diffPatchPageOutput {
  contextOutput Envelope;
  diffPatchLinesOutput File;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("file", File);
  }
};

// The lines of a patch, each with its line feed.
std::vector<std::string_view> patchLines(std::string_view patch) {
  std::vector<std::string_view> lines;
  while (!patch.empty()) {
    const std::size_t end = patch.find('\n');
    const std::size_t take = end == std::string_view::npos ? patch.size() : end + 1;
    lines.push_back(patch.substr(0, take));
    patch.remove_prefix(take);
  }
  return lines;
}

// The first of `lines` from `from` whose JSON text fits `room` characters
// (at least one when `atLeastOne`), at most `count`; how many were taken.
std::size_t fittingLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t room,
                         std::optional<std::int64_t> count, bool atLeastOne) {
  std::size_t used = 0;
  std::size_t taken = 0;
  for (std::size_t i = from; i < lines.size() && (!count || taken < static_cast<std::size_t>(*count)); ++i) {
    std::string text;
    json::appendString(text, lines[i]);
    const std::size_t size = characterCount(text) - 2;
    if (used + size > room && !(atLeastOne && taken == 0)) break;
    used += size;
    ++taken;
  }
  return taken;
}

std::string joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t i = from; i < from + n; ++i) out.append(lines[i]);
  return out;
}

// The files from `start`, as many as fit; a first file too long keeps the
// first lines of its patch.
std::string filesPage(const pullRequestDiffOutput& doc, const viewArgs& args, std::size_t budget) {
  diffFilesPageOutput out{.Envelope = doc.Envelope, .Totals = doc.Totals, .Truncated = doc.Truncated};
  const std::size_t total = doc.Files.size();
  const std::size_t from = std::min(static_cast<std::size_t>(args.number("start").value_or(0)), total);
  const std::optional<std::int64_t> count = args.number("count");
  std::size_t room = saturatingLess(budget, compactCharacters(out) + kCutRoom);
  std::optional<std::pair<std::size_t, std::size_t>> patchCut;  // file, first line left out (from 0)
  bool full = false;
  for (std::size_t i = from; i < total && (!count || out.Files.size() < static_cast<std::size_t>(*count)); ++i) {
    viewDiffFileOutput f{.File = doc.Files[i]};
    const std::size_t size = compactCharacters(f) + (out.Files.empty() ? 0 : 1);
    if (size <= room) {
      room -= size;
      out.Files.push_back(std::move(f));
      continue;
    }
    if (!out.Files.empty()) {
      full = true;
      break;
    }
    // The first file alone is over the room: its patch keeps its first lines.
    const std::string patch = std::exchange(f.File.Patch, std::string());
    const auto lines = patchLines(patch);
    // 32: room for the "patch_cut_lines" member the file gains.
    const std::size_t taken =
        fittingLines(lines, 0, saturatingLess(room, compactCharacters(f) + 32), std::nullopt, false);
    f.File.Patch = joined(lines, 0, taken);
    f.PatchCutLines = static_cast<std::int64_t>(lines.size() - taken);
    patchCut = {i, taken};
    out.Files.push_back(std::move(f));
    full = true;
    break;
  }
  const std::size_t shown = out.Files.size();
  if (from == 0 && shown == total) return json::encodeCompact(out);

  resultCutOutput cut = cutOf(budget, "");
  const std::string of = " of the " + std::to_string(total) + " files (start counts from 0)";
  cut.Note = shown == 0 ? "shown: no files: start " + std::to_string(from) + " is past the last" + of
                        : "shown: files " + std::to_string(from) + " to " + std::to_string(from + shown - 1) + of;
  if (patchCut) {
    cut.Note += "; the patch of file " + std::to_string(patchCut->first) +
                " keeps its first lines (patch_cut_lines says how many went): call with the arguments in next for "
                "the rest";
    cut.Next.emplace_back("file", nextValue(static_cast<std::int64_t>(patchCut->first)));
    cut.Next.emplace_back("start", nextValue(static_cast<std::int64_t>(patchCut->second + 1)));
  } else if (from + shown < total) {
    cut.Note +=
        full ? "; the rest did not fit: call again with the arguments in next" : "; more with the arguments in next";
    cut.Next.emplace_back("start", nextValue(static_cast<std::int64_t>(from + shown)));
    if (count) cut.Next.emplace_back("count", nextValue(*count));
  }
  return withCut(json::encodeCompact(out), cut);
}

// One file's patch from the line numbered `start`, as many lines as fit.
Result<std::string> patchPage(const pullRequestDiffOutput& doc, std::int64_t at, const viewArgs& args,
                              std::size_t budget) {
  if (static_cast<std::size_t>(at) >= doc.Files.size()) {
    return fail("argument \"file\" is past the last file: the diff has " + std::to_string(doc.Files.size()) +
                " files, counted from 0");
  }
  const diffFileOutput& file = doc.Files[static_cast<std::size_t>(at)];
  const auto lines = patchLines(file.Patch);
  const std::size_t from =
      std::min(static_cast<std::size_t>(std::max<std::int64_t>(args.number("start").value_or(1), 1) - 1), lines.size());
  const std::optional<std::int64_t> count = args.number("count");
  diffPatchPageOutput out{.Envelope = doc.Envelope,
                          .File = {.Path = file.Path,
                                   .OldPath = file.OldPath,
                                   .Status = file.Status,
                                   .LineCount = static_cast<std::int64_t>(lines.size()),
                                   .Start = static_cast<std::int64_t>(from + 1)}};
  const std::size_t room = saturatingLess(budget, compactCharacters(out) + kCutRoom);
  const std::size_t taken = fittingLines(lines, from, room, count, true);
  out.File.Patch = joined(lines, from, taken);

  const std::string of =
      " of the " + std::to_string(lines.size()) + " lines of the patch (start is a line number, from 1)";
  resultCutOutput cut =
      cutOf(budget, taken == 0 ? "file " + std::to_string(at) + ": no lines: start " + std::to_string(from + 1) +
                                     " is past the last" + of
                               : "file " + std::to_string(at) + ": lines " + std::to_string(from + 1) + " to " +
                                     std::to_string(from + taken) + of);
  if (from + taken < lines.size()) {
    cut.Note += "; more with the arguments in next";
    cut.Next.emplace_back("file", nextValue(at));
    cut.Next.emplace_back("start", nextValue(static_cast<std::int64_t>(from + taken + 1)));
    if (count) cut.Next.emplace_back("count", nextValue(*count));
  }
  return withCut(json::encodeCompact(out), cut);
}

Status checkArgs(const viewArgs& args) {
  if (args.has("file") && args.number("start").value_or(1) < 1) {
    return fail("argument \"start\" with file is a line number of the patch, counted from 1");
  }
  return ok();
}

// The part of `doc` that `args` ask for within `budget` characters, as
// compact JSON. Fails for a file position past the last one.
Result<std::string> pullRequestDiffPart(const pullRequestDiffOutput& doc, const viewArgs& args, std::size_t budget) {
  if (auto at = args.number("file")) return patchPage(doc, *at, args, budget);
  if (args.empty()) {
    std::string whole = json::encodeCompact(doc);
    if (characterCount(whole) <= budget) return whole;
  }
  return filesPage(doc, args, budget);
}

}  // namespace

viewSpec pullRequestDiffView() {
  std::vector<viewArgument> arguments = {
      {.name = "file",
       .kind = viewArgKind::Integer,
       .description = "one file's patch, by its position in files (counted from 0), paged by its lines",
       .least = 0},
      {.name = "start",
       .kind = viewArgKind::Integer,
       .description = "the first file to send, counted from 0; with file, the first line of its patch, counted from 1 "
                      "(default: the first)",
       .least = 0},
      {.name = "count",
       .kind = viewArgKind::Integer,
       .description = "the most files (with file, lines of its patch) to send (default: as many as fit)",
       .least = 1},
  };
  return customView(&pullRequestDiffPart, std::move(arguments), &checkArgs);
}

}  // namespace vorn
