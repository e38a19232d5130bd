// vorn_doc_keys: prints, as one JSON document, the keys of every command's
// document in the order its record prints them, with the notes of its row,
// and the keys of a dry run's document. man/manpage.py writes the key lists
// of the man page and of docs/AGENTS.md from it, so that neither can drift
// from the records. A build tool: it is not installed.

#include <algorithm>
#include <string>
#include <vector>

#include "app/dry_run.hpp"
#include "app/envelope.hpp"
#include "commands/table.hpp"
#include "core/io.hpp"
#include "json/write.hpp"

namespace vorn {
namespace {

struct documentKey {
  std::string Key;
  std::string Note;

  template <class F>
  void fields(F& f) {
    f("key", Key);
    f.omitEmpty("note", Note);
  }
};

struct commandKeys {
  std::vector<std::string> Path;
  std::string WorkingCopy;  // "needed", "without_server" or "none"
  std::vector<documentKey> Keys;

  template <class F>
  void fields(F& f) {
    f("path", Path);
    f("working_copy", WorkingCopy);
    f("keys", Keys);
  }
};

struct documentKeysOutput {
  std::vector<commandKeys> Commands;
  std::vector<std::string> DryRunKeys;

  template <class F>
  void fields(F& f) {
    f("commands", Commands);
    f("dry_run_keys", DryRunKeys);
  }
};

// What a row's repository use asks of the directory a command runs in.
std::string workingCopyNeed(repoUse repo) {
  switch (repo) {
    case repoUse::Resolved:
      return "needed";
    case repoUse::ByAction:
      return "without_server";
    case repoUse::None:
      break;
  }
  return "none";
}

// The keys of a row's success document: its record's, but the failure's
// "error", and the envelope's repository keys where the row resolves no
// repository to fill them with.
commandKeys keysOf(const commandSpec& row) {
  commandKeys out{.Path = row.path, .WorkingCopy = workingCopyNeed(row.repo)};
  const auto envelope = detail::recordKeys<contextOutput>();
  for (const auto& key : row.action.outputKeys()) {
    const bool fromEnvelope = key != "ok" && std::ranges::find(envelope, key) != envelope.end();
    if (key == "error" || (fromEnvelope && row.repo == repoUse::None)) continue;
    documentKey k{.Key = key};
    for (const auto& n : row.keyNotes) {
      if (n.key == key) k.Note = n.note;
    }
    out.Keys.push_back(std::move(k));
  }
  return out;
}

}  // namespace
}  // namespace vorn

int main() {
  vorn::documentKeysOutput out;
  for (const auto& row : vorn::commandTable()) out.Commands.push_back(vorn::keysOf(row));
  for (auto& key : vorn::detail::recordKeys<vorn::dryRunOutput<std::string>>()) {
    if (key != "error") out.DryRunKeys.push_back(std::move(key));
  }
  vorn::FdWriter writer(1, "stdout");
  return vorn::writeJSON(writer, out) ? 0 : 1;
}
