#include <gtest/gtest.h>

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

// The thirteen commands of the first catalogue come first, in their order;
// the review commands follow.
TEST(SchemaCatalogue, ListsEveryCommandInOrder) {
  auto all = appSchemaCommands();
  std::vector<std::string> paths;
  for (const auto& c : all) paths.push_back(pathOf(c));
  EXPECT_EQ(join(paths, ","),
            "schema,context,auth token,issue ls,issue show,issue create,pr ls,pr status,pr wait,pr logs,pr create,"
            "pr merge,pr close,issue comment,pr comment,pr review,pr diff");
  for (const auto& c : all) {
    bool authLeftOut = c.Path[0] == "schema" || c.Path[0] == "context" || c.Path[0] == "auth";
    EXPECT_EQ(c.RequiresAuth.empty(), authLeftOut) << pathOf(c);
    ASSERT_TRUE(c.Args && c.Flags && c.Examples && c.AgentNotes) << pathOf(c);
    EXPECT_FALSE(c.Examples->empty()) << pathOf(c);
    EXPECT_EQ(c.Output.ErrorField, "error");
    for (const auto& f : *c.Flags) {
      ASSERT_TRUE(f.AllowedValues.has_value());
      bool listed = f.Name == "status" || f.Name == "method" || f.Name == "state" || f.Name == "event";
      EXPECT_EQ(f.AllowedValues->empty(), !listed) << f.Name;
    }
  }
}

TEST(SchemaCatalogue, PrintsEntriesExactly) {
  auto all = appSchemaCommands();
  EXPECT_EQ(json::encodeCompact(all[1]),
            R"({"path":["context"],"usage":"show ForgeJo repository context as JSON","args":[],"flags":[],)"
            R"("examples":["vorn context"],"output":{"success_fields":["ok","server","owner","repository","source",)"
            R"("remote"],"error_field":"error"},"side_effects":"none","dry_run":false,"requires_repo_context":true,)"
            R"("agent_notes":[]})");
  EXPECT_EQ(json::encodeCompact(all[2]),
            R"({"path":["auth","token"],"usage":"store a ForgeJo token from stdin","args":[{"name":"server",)"
            R"("usage":"optional ForgeJo server or URL; omit to infer from git remote origin","required":false}],)"
            R"("flags":[],"examples":["printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token","printf '%s' )"
            R"(\"$FORGEJO_TOKEN\" | vorn auth token forgejo.example.com"],"output":{"success_fields":["ok",)"
            R"("server","path","source","remote"],"error_field":"error"},"side_effects":"local_auth_write",)"
            R"("dry_run":false,"requires_repo_context":true,"agent_notes":["Pass the token on stdin; never put )"
            R"(tokens in command arguments or logs."]})");
  EXPECT_EQ(json::encodeCompact(*all[8].Flags),
            R"([{"name":"timeout","type":"duration","usage":"maximum time to wait","required":false,)"
            R"("default":"10m0s","allowed_values":[],"takes_file":false},{"name":"interval","type":"duration",)"
            R"("usage":"poll interval","required":false,"default":"15s","allowed_values":[],"takes_file":false}])");
  EXPECT_EQ(json::encodeCompact((*all[5].Flags)[2]),
            R"({"name":"body-file","type":"string","usage":"read issue body from file","required":false,)"
            R"("allowed_values":[],"takes_file":true,"mutually_exclusive_group":"body"})");
}

// The whole catalogue as `vorn schema` prints it, byte for byte: the fixture
// holds the document as it stood before the command table described it, with
// the flags added since (the paging flags of the lists).
TEST(SchemaCatalogue, PrintsTheWholeCatalogueUnchanged) {
  auto expected = readFile(std::string(VORN_UNIT_FIXTURES) + "/schema.json");
  ASSERT_TRUE(expected) << expected.error().message;
  FakeDeps f;
  auto r = runVorn(f, {"schema"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, *expected);
}

TEST(SchemaCatalogue, EveryCallBuildsAFreshList) {
  auto a = appSchemaCommands();
  a[0].Path.clear();
  a[6].Flags->front().AllowedValues->push_back("merged");
  auto b = appSchemaCommands();
  EXPECT_EQ(b[0].Path, std::vector<std::string>{"schema"});
  EXPECT_EQ(b[6].Flags->front().AllowedValues->size(), 3u);
}

TEST(SchemaCatalogue, NormalisesUnsetLists) {
  std::vector<commandSchema> list(1);
  list[0].Flags.emplace(1);
  normalizeCommandSchemas(list);
  EXPECT_EQ(json::encodeCompact(list[0]),
            R"({"path":[],"usage":"","args":[],"flags":[{"name":"","type":"","usage":"","required":false,)"
            R"("allowed_values":[],"takes_file":false}],"examples":[],"output":{"success_fields":[],)"
            R"("error_field":""},"side_effects":"","dry_run":false,"requires_repo_context":false,"agent_notes":[]})");
}

TEST(SchemaCommand, SelectsByWholeWords) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"pr", "ls"}, "pr ls"},
      {{"pr"}, "pr ls,pr status,pr wait,pr logs,pr create,pr merge,pr close,pr comment,pr review,pr diff"},
      {{"issue"}, "issue ls,issue show,issue create,issue comment"},
      {{"auth"}, "auth token"},
      {{"schema"}, "schema"},
      {{"p"}, R"(unknown schema path "p")"},
      {{"PR"}, R"(unknown schema path "PR")"},
      {{"pr", "ls", "extra"}, R"(unknown schema path "pr ls extra")"},
      {{""}, R"(unknown schema path "")"},
  };
  for (const auto& c : cases) {
    auto r = schemaCommandsForPath(c.args);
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
  EXPECT_EQ(runVorn(f, {"schema", "pr", "ls", "extra"}).output, failureDoc(R"(unknown schema path \"pr ls extra\")"));
  auto whole = runVorn(f, {"schema"});
  EXPECT_EQ(whole.status, 0);
  EXPECT_NE(whole.output.find("\"path\": [\n        \"pr\",\n        \"close\"\n      ]"), std::string::npos);
}

}  // namespace
}  // namespace vorn
