/*
 * Checks the command catalogue at two levels: as the commandSchema values that appSchemaCommands
 * returns, and as the document that runVorn prints for the schema command. Helpers find an entry
 * by its joined path and a flag by its name, and return references into the caller's list, so that
 * list must outlive them. Entries are compared as compact JSON, which also fixes the key order and
 * shows which unset fields are left out. One test compares the full document with a fixture, or
 * writes the fixture when golden files are being updated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "commands/schema_command.hpp"
#include "core/io.hpp"
#include "core/text.hpp"
#include "json/write.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::runVorn;

std::string pathOf(const commandSchema& c) { return join(c.Path, " "); }

// The entry of the catalogue for a command path ("pr wait"); none fails the
// test. Tests find entries by their path, so that a command added to the
// table moves none of them.
template <class List>
auto& entry(List& all, std::string_view path) {
  auto it = std::ranges::find_if(all, [&](const commandSchema& c) { return pathOf(c) == path; });
  if (it == all.end()) throw std::runtime_error("no schema entry " + std::string(path));
  return *it;
}

// A flag of an entry by its name.
const flagSchema& flag(const commandSchema& c, std::string_view name) {
  // Flags is dereferenced unchecked, so it must be set; an entry without flags has to hold an
  // empty list.
  auto it = std::ranges::find_if(*c.Flags, [&](const flagSchema& f) { return f.Name == name; });
  if (it == c.Flags->end()) throw std::runtime_error("no flag " + std::string(name) + " in " + pathOf(c));
  return *it;
}

TEST(SchemaCatalogue, ListsEveryCommandOnceAndCompletely) {
  auto all = appSchemaCommands();
  std::vector<std::string> paths;
  for (const auto& c : all) paths.push_back(pathOf(c));
  for (const char* path : {"schema", "context", "auth token", "issue ls", "issue show", "issue create", "pr ls",
                           "pr status", "pr wait", "pr logs", "pr create", "pr merge", "pr close"}) {
    // A count of 1 rules out a missing entry and a duplicate alike.
    EXPECT_EQ(std::ranges::count(paths, path), 1) << path;
  }
  // The first commands come first, in their order; those added since follow.
  ASSERT_GE(paths.size(), 13u);
  // The size check above keeps begin() + 13 inside the vector. A new command has to go after these
  // thirteen.
  EXPECT_EQ(join(std::vector<std::string>(paths.begin(), paths.begin() + 13), ","),
            "schema,context,auth token,issue ls,issue show,issue create,pr ls,pr status,pr wait,pr logs,pr create,"
            "pr merge,pr close");
  for (const auto& c : all) {
    // Commands under these words must have an empty RequiresAuth; others have to name a value, as
    // pr close does with token_required.
    bool authLeftOut = c.Path[0] == "schema" || c.Path[0] == "context" || c.Path[0] == "auth";
    EXPECT_EQ(c.RequiresAuth.empty(), authLeftOut) << pathOf(c);
    // The lists must be set even when they hold nothing. ASSERT is needed because the lines below
    // dereference them.
    ASSERT_TRUE(c.Args && c.Flags && c.Examples && c.AgentNotes) << pathOf(c);
    EXPECT_FALSE(c.Examples->empty()) << pathOf(c);
    EXPECT_EQ(c.Output.ErrorField, "error");
    for (const auto& f : *c.Flags) {
      ASSERT_TRUE(f.AllowedValues.has_value());
      // Names the flags that take a fixed set of values. A new flag of that kind has to be added
      // here, or the comparison below fails for it.
      bool listed = f.Name == "status" || f.Name == "method" || f.Name == "state" || f.Name == "event";
      EXPECT_EQ(f.AllowedValues->empty(), !listed) << f.Name;
    }
  }
}

TEST(SchemaCatalogue, PrintsEntriesExactly) {
  auto all = appSchemaCommands();
  // An empty list is printed as [], while an empty requires_auth leaves no key at all.
  EXPECT_EQ(json::encodeCompact(entry(all, "context")),
            R"({"path":["context"],"usage":"show ForgeJo repository context as JSON","args":[],"flags":[],)"
            R"("examples":["vorn context"],"output":{"success_fields":["ok","server","owner","repository","source",)"
            R"("remote"],"error_field":"error"},"side_effects":"none","dry_run":false,"requires_repo_context":true,)"
            R"("agent_notes":[]})");
  EXPECT_EQ(json::encodeCompact(entry(all, "auth token")),
            R"({"path":["auth","token"],"usage":"store a ForgeJo token from stdin","args":[{"name":"server",)"
            R"("usage":"optional ForgeJo server or URL; omit to infer from git remote origin","required":false}],)"
            R"("flags":[],"examples":["printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token","printf '%s' )"
            R"(\"$FORGEJO_TOKEN\" | vorn auth token forgejo.example.com"],"output":{"success_fields":["ok",)"
            R"("server","path","source","remote"],"error_field":"error"},"side_effects":"local_auth_write",)"
            R"("dry_run":false,"requires_repo_context":true,"agent_notes":["Pass the token on stdin; never put )"
            R"(tokens in command arguments or logs."]})");
  // Both flags have a default, so the key appears; neither has a mutually_exclusive_group, so that
  // key is left out.
  EXPECT_EQ(json::encodeCompact(*entry(all, "pr wait").Flags),
            R"([{"name":"timeout","type":"duration","usage":"maximum time to wait","required":false,)"
            R"("default":"10m0s","allowed_values":[],"takes_file":false},{"name":"interval","type":"duration",)"
            R"("usage":"poll interval","required":false,"default":"15s","allowed_values":[],"takes_file":false}])");
  // The reverse case: this flag has a group and no default.
  EXPECT_EQ(json::encodeCompact(flag(entry(all, "issue create"), "body-file")),
            R"({"name":"body-file","type":"string","usage":"read issue body from file","required":false,)"
            R"("allowed_values":[],"takes_file":true,"mutually_exclusive_group":"body"})");
}

// The whole catalogue as `vorn schema` prints it, byte for byte: the fixture
// holds the document as it stood before the command table described it, with
// the flags and commands added since. A change to the catalogue is made in
// the fixture too, by writing it anew (scripts/golden) and reviewing the diff.
TEST(SchemaCatalogue, PrintsTheWholeCatalogueUnchanged) {
  const std::string fixture = std::string(VORN_UNIT_FIXTURES) + "/schema.json";
  FakeDeps f;
  auto r = runVorn(f, {"schema"});
  EXPECT_EQ(r.status, 0);
  // In update mode the test returns before the comparison, so such a run shows just that the
  // command exited with 0 and the fixture was written.
  if (testkit::updatingGoldenFiles()) {
    ASSERT_TRUE(testkit::writeGoldenFile(fixture, r.output));
    return;
  }
  auto expected = readFile(fixture);
  ASSERT_TRUE(expected) << expected.error().message;
  EXPECT_EQ(r.output, *expected);
}

TEST(SchemaCatalogue, EveryCallBuildsAFreshList) {
  auto a = appSchemaCommands();
  // Once its path is cleared, this entry can no longer be found in a by that path.
  entry(a, "schema").Path.clear();
  // This adds to the three allowed values in a; b must still have three, which shows that the
  // lists share no storage.
  entry(a, "pr ls").Flags->front().AllowedValues->push_back("merged");
  auto b = appSchemaCommands();
  EXPECT_EQ(entry(b, "schema").Path, std::vector<std::string>{"schema"});
  EXPECT_EQ(entry(b, "pr ls").Flags->front().AllowedValues->size(), 3u);
}

TEST(SchemaCatalogue, NormalisesUnsetLists) {
  std::vector<commandSchema> list(1);
  // Gives the entry one flag with nothing set, so the list inside a flag is checked along with
  // those of the command.
  list[0].Flags.emplace(1);
  normalizeCommandSchemas(list);
  EXPECT_EQ(json::encodeCompact(list[0]),
            R"({"path":[],"usage":"","args":[],"flags":[{"name":"","type":"","usage":"","required":false,)"
            R"("allowed_values":[],"takes_file":false}],"examples":[],"output":{"success_fields":[],)"
            R"("error_field":""},"side_effects":"","dry_run":false,"requires_repo_context":false,"agent_notes":[]})");
}

// The paths of the catalogue whose first word is `word`, in its order.
std::string withFirstWord(std::string_view word) {
  std::vector<std::string> paths;
  for (const auto& c : appSchemaCommands()) {
    if (c.Path.front() == word) paths.push_back(pathOf(c));
  }
  return join(paths, ",");
}

TEST(SchemaCommand, SelectsByWholeWords) {
  // The table takes some of its expected text from the catalogue. These two checks make sure that
  // this text holds known commands in their order before it is relied on.
  ASSERT_NE(withFirstWord("pr").find("pr ls,pr status"), std::string::npos);
  ASSERT_NE(withFirstWord("issue").find("issue ls,issue show,issue create"), std::string::npos);
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Words are compared whole and with their case: p does not match pr, and PR is unknown. A path
  // longer than the entry's matches nothing, and a single empty word is an unknown path, not a
  // request for the whole catalogue.
  const Case cases[] = {
      {{"pr", "ls"}, "pr ls"},
      {{"pr"}, withFirstWord("pr")},
      {{"issue"}, withFirstWord("issue")},
      {{"auth"}, "auth token"},
      {{"schema"}, "schema"},
      {{"p"}, R"(unknown schema path "p")"},
      {{"PR"}, R"(unknown schema path "PR")"},
      {{"pr", "ls", "extra"}, R"(unknown schema path "pr ls extra")"},
      {{""}, R"(unknown schema path "")"},
  };
  for (const auto& c : cases) {
    auto r = schemaCommandsForPath(c.args);
    // Takes either the error message or the joined paths, so one comparison serves hits and
    // misses.
    std::string got;
    if (!r) {
      got = r.error().message;
    } else {
      std::vector<std::string> paths;
      for (const auto& e : *r) paths.push_back(pathOf(e));
      got = join(paths, ",");
    }
    EXPECT_EQ(got, c.expected) << join(c.args, " ");
  }
}

TEST(SchemaCommand, PrintsTheDocument) {
  FakeDeps f;
  // Fails when called, so a schema command that depended on the git remote could not print the
  // document below.
  f.deps.getRemoteURL = [](const Context&, const std::string&) -> Result<std::string> {
    return fail("schema must not read git");
  };
  auto r = runVorn(f, {"schema", "pr", "close"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, R"({
  "ok": true,
  "schema_version": 1,
  "name": "vorn",
  "usage": "ForgeJo client for agents",
  "commands": [
    {
      "path": [
        "pr",
        "close"
      ],
      "usage": "close a ForgeJo pull request",
      "args": [
        {
          "name": "number",
          "usage": "pull request number",
          "required": true
        }
      ],
      "flags": [
        {
          "name": "dry-run",
          "type": "bool",
          "usage": "show request without closing a pull request",
          "required": false,
          "allowed_values": [],
          "takes_file": false
        }
      ],
      "examples": [
        "vorn pr close 9",
        "vorn pr close 9 --dry-run"
      ],
      "output": {
        "success_fields": [
          "ok",
          "server",
          "owner",
          "repository",
          "closed",
          "number"
        ],
        "error_field": "error"
      },
      "side_effects": "remote_update",
      "dry_run": true,
      "requires_repo_context": true,
      "requires_auth": "token_required",
      "agent_notes": [
        "Only close when explicitly asked.",
        "Use --dry-run before closing when you need to inspect the request."
      ]
    }
  ]
}
)");
  // The quotes in the message are escaped here, unlike in SelectsByWholeWords, because this is
  // printed JSON and not the bare error.
  EXPECT_EQ(runVorn(f, {"schema", "pr", "ls", "extra"}).output, failureDoc(R"(unknown schema path \"pr ls extra\")"));
  auto whole = runVorn(f, {"schema"});
  EXPECT_EQ(whole.status, 0);
  // The indentation is part of the search text, which ties the match to the path of a command in
  // the nested list.
  EXPECT_NE(whole.output.find("\"path\": [\n        \"pr\",\n        \"close\"\n      ]"), std::string::npos);
}

}  // namespace
}  // namespace vorn
