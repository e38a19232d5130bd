/*
 * Drives an MCP server with JSON-RPC lines, checking the bytes it writes back and the wording of
 * its errors. Many tests build a Session, whose fake dependencies, writer and lazily created
 * server stay together; tests that need server options or a writer readable during calls build the
 * server by hand. Control goes from handleLine to the server's workers, so output is read after
 * waitIdle or finish, or through a locked writer. Tests that depend on timing park calls in a fake
 * git query, wait until enough have started, act on the server, and then release them.
 * Dependencies are changed before the first line creates the server.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/text.hpp"
#include "json/value.hpp"
#include "mcp/call.hpp"
#include "mcp/server.hpp"
#include "mcp/stdio.hpp"
#include "mcp/tools.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;
using testkit::FakeDeps;

// It asks for revision 2025-11-25 under id 0. Tests for other revisions replace those ten
// characters in a copy, so the date must occur once and stay the first match.
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"0"}}})";

// The text is already in the escaped form it has inside a JSON string, hence the backslash before
// each inner quote: it is spliced unchanged between two quotes of the expected answers.
const std::string kInstructions =
    R"(Each tool runs one vorn command in a git checkout whose origin remote is on a ForgeJo server (the server's working directory, or the directory argument) and returns the JSON document the command prints. A failed command returns its document as an error result: \"ok\" false and the reason under \"error\".)";

// The answer to kInitialize.
const std::string kInitialized =
    R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-11-25","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"vorn-mcp","title":"vorn","version":"1.0.5","description":"ForgeJo client for agents"},"instructions":")" +
    kInstructions + R"("}})";

// The document of `vorn context` for FakeDeps' origin, compact.
const std::string kContextDoc =
    R"({"ok":true,"server":"forge.example","owner":"owner","repository":"repo","source":"git_remote","remote":"origin"})";

// A server fed line by line, whose messages are read once it is idle.
struct Session {
  // Members are destroyed in reverse order, so the server goes before the writer and the fake
  // dependencies it was built from. Keep this declaration order.
  FakeDeps f;
  std::shared_ptr<StringWriter> out = std::make_shared<StringWriter>();
  std::unique_ptr<mcp::Server> server;

  // Kept apart from construction so that a test can replace entries of f.deps first; the server is
  // built from them as they are at this moment.
  void start() { server = std::make_unique<mcp::Server>(f.deps, out); }

  // Sends the lines and returns every message written since the last call,
  // one a line, once no call is left.
  std::string exchange(const std::vector<std::string>& lines) {
    // The first exchange builds the server, with whatever revision and dependencies the test has
    // set up by then.
    if (!server) start();
    for (const auto& l : lines) server->handleLine(l);
    // Tool calls are answered from worker threads, and out->text is read below without a lock.
    // Reading before the server is idle could miss answers or race with a write.
    server->waitIdle();
    // Takes the text and leaves an empty string behind, so that the next exchange compares its own
    // messages and none of the earlier ones.
    return std::exchange(out->text, std::string());
  }

  std::string initialized(const std::vector<std::string>& lines) {
    // The answer to initialize is dropped here and the notification gets none, so the returned
    // text starts with the first answer to the given lines. With no lines this simply leaves a
    // ready server.
    exchange({kInitialize, R"({"jsonrpc":"2.0","method":"notifications/initialized"})"});
    return exchange(lines);
  }
};

// Both strings are spliced in as raw JSON text: arguments must be a complete JSON value, and tool
// must need no escaping. For example, 2, context and {} give params of
// {"name":"context","arguments":{}}.
std::string callLine(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}";
}

// The JSON string body of `doc`, which holds no character but the quote and
// the backslash that needs escaping.
std::string quoted(const std::string& doc) {
  std::string out;
  for (char c : doc) {
    // A document that already holds escapes is escaped once more: the two characters \" inside an
    // error text become the four characters \\\" in the text block.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The lines of `text`, sorted: answers that may come in any order.
std::vector<std::string> sortedLines(const std::string& text) {
  // Both sides of a comparison go through this function, so whatever piece the final line feed
  // yields appears in both and does no harm.
  auto lines = split(text, "\n");
  std::ranges::sort(lines);
  return lines;
}

// The document appears twice: escaped as the text block and unescaped as structuredContent. This
// is the form for revisions that know structured content; an older session's answer has to be
// spelled out by the test. The line feed that ends the message is included, so results can be
// concatenated.
std::string toolSuccess(int id, const std::string& doc) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"content":[{"type":"text","text":")" +
         quoted(doc) + R"("}],"structuredContent":)" + doc + "}}\n";
}

// A command that fails still gives a JSON-RPC result, not a JSON-RPC error; the isError member at
// the end is what sets it apart from a success.
std::string toolFailure(int id, const std::string& doc) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"content":[{"type":"text","text":")" +
         quoted(doc) + R"("}],"structuredContent":)" + doc + R"(,"isError":true}})" + "\n";
}

// A revision the server speaks is echoed, and any other request here, older or newer, is answered
// with 2025-11-25. So 1999-01-01 and 2026-07-28 both expect the same bytes as the current one.
TEST(McpLifecycle, NegotiatesTheVersion) {
  // The 2024-11-05 form of serverInfo has neither title nor description; the 2025-06-18 case below
  // has the title but still no description.
  const std::string serverInfo = R"("serverInfo":{"name":"vorn-mcp","version":"1.0.5"})";
  struct Case {
    std::string requested;
    std::string answer;
  };
  const Case cases[] = {
      {"2025-11-25", kInitialized + "\n"},
      {"1999-01-01", kInitialized + "\n"},
      {"2026-07-28", kInitialized + "\n"},
      {"2025-06-18",
       R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"vorn-mcp","title":"vorn","version":"1.0.5"},"instructions":")" +
           kInstructions + "\"}}\n"},
      {"2024-11-05",
       R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2024-11-05","capabilities":{"tools":{"listChanged":false}},)" +
           serverInfo + R"(,"instructions":")" + kInstructions + "\"}}\n"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case, so that one negotiated revision cannot influence the next.
    Session s;
    std::string line = kInitialize;
    // Ten is the length of a date in this form, so the rest of the line keeps its shape. The find
    // must succeed, or replace throws.
    line.replace(line.find("2025-11-25"), 10, c.requested);
    EXPECT_EQ(s.exchange({line}), c.answer) << c.requested;
  }
}

// Starts from a server that has seen nothing, so it uses exchange and not initialized. The two
// malformed initialize requests must leave the server uninitialized but usable: the valid one at
// the end gets the full answer. The error data repeats the requested value only if there was one,
// so id 3 shows 7 and id 2 has no such member.
TEST(McpLifecycle, AnswersBeforeAndAroundInitialize) {
  Session s;
  // Ping works at any time; tools wait for initialize; a probe of the newer
  // protocol gets a quick refusal, and initialize still works after it.
  EXPECT_EQ(
      s.exchange({R"({"jsonrpc":"2.0","id":"p","method":"ping"})", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})",
                  R"({"jsonrpc":"2.0","id":"server-discover-probe-1","method":"server/discover","params":{}})",
                  R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"capabilities":{}}})",
                  R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{"protocolVersion":7}})", kInitialize}),
      R"({"jsonrpc":"2.0","id":"p","result":{}})"
      "\n"
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"invalid request: server not initialized"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":"server-discover-probe-1","error":{"code":-32601,"message":"method not found: \"server/discover\""}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"invalid params: protocolVersion must be a string","data":{"supported":["2025-11-25","2025-06-18","2025-03-26","2024-11-05"]}}})"
      "\n"
      R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: protocolVersion must be a string","data":{"supported":["2025-11-25","2025-06-18","2025-03-26","2024-11-05"],"requested":7}}})"
      "\n" +
          kInitialized + "\n");
}

// An error carries the request's id when a valid one could be read, as with 4 and 5, and has no id
// member when it was missing, of a wrong type, or the line did not parse. A line with a method but
// no id counts as a notification and stays unanswered even if malformed, whereas one with neither
// method nor id gets an error.
TEST(McpLifecycle, RefusesWhatIsNoRequest) {
  struct Case {
    std::string line;
    std::string answer;  // empty: nothing is sent
  };
  // The common start of the refusals without an id. It stops inside the message string, so each
  // case adds the rest of the text and the closing quote and braces.
  const std::string invalid = R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: )";
  // Byte positions in parse errors count from 0: in the second case the ping object fills bytes 0
  // to 39, a blank is byte 40, and the stray x is byte 41.
  const Case cases[] = {
      {"{oops", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: invalid JSON syntax at byte 1"}})"},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"} x)",
       R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: invalid JSON syntax at byte 41"}})"},
      {"[]", invalid + R"(batches are not supported"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", invalid + R"(batches are not supported"}})"},
      {"7", invalid + R"(not a JSON object"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", invalid + R"(id must be a string or an integer"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", invalid + R"(id must be a string or an integer"}})"},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", invalid + R"(id must be a string or an integer"}})"},
      {R"({"jsonrpc":"1.0","id":4,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"invalid request: jsonrpc must be \"2.0\""}})"},
      {R"({"id":4,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"invalid request: jsonrpc must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":5})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid request: method must be a string"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":3})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"invalid request: method must be a string"}})"},
      {R"({"jsonrpc":"2.0"})", invalid + R"(method must be a string"}})"},
      // Notifications, well formed or not, and responses are never answered.
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/whatever","params":{"x":1}})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/list"})", ""},
      {R"({"method":"notifications/cancelled","params":{"requestId":1}})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":null}})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled"})", ""},
      {R"({"jsonrpc":"2.0","method":7})", ""},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", ""},
      {R"({"jsonrpc":"2.0","id":9,"error":{"code":1,"message":"x"}})", ""},
      {"", ""},
      {" \t\r", ""},
  };
  // One session serves the whole table, so every case also shows that the refusals before it left
  // the server working.
  Session s;
  // Without this, requests could be refused for coming before initialize and the table would test
  // the wrong thing.
  s.initialized({});
  for (const auto& c : cases) {
    // An expected empty answer must stay without a line feed, since nothing at all may be written
    // for it.
    EXPECT_EQ(s.exchange({c.line}), c.answer.empty() ? "" : c.answer + "\n") << c.line;
  }
  // A carriage return before the line feed is no part of the message.
  EXPECT_EQ(s.exchange({"{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"ping\"}\r"}),
            "{\"jsonrpc\":\"2.0\",\"id\":6,\"result\":{}}\n");
}

// These mistakes are answered with JSON-RPC errors: an unknown method with -32601, an unknown tool
// or params of the wrong shape with -32602. A wrong argument inside a well-formed call is
// different, and comes back as a tool result with isError.
TEST(McpLifecycle, RefusesUnknownMethodsAndBadParams) {
  struct Case {
    std::string line;
    std::string answer;
  };
  // The id is passed as JSON text, so a string id brings its own quotes, while numbers go in as
  // they are. Quotes within the message must be escaped by the caller.
  auto error = [](std::string id, int code, std::string message) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":)" + std::to_string(code) + R"(,"message":")" +
           message + "\"}}";
  };
  // The id 18446744073709551615 is the largest unsigned 64-bit value and has to come back digit
  // for digit, which a detour through a double would not manage. The token command's name is
  // refused just like a name that does not exist, so a caller cannot tell the two apart.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"x","method":"resources/list"})",
       error(R"("x")", -32601, R"(method not found: \"resources/list\")")},
      {R"({"jsonrpc":"2.0","id":1,"method":"server/discover"})",
       error("1", -32601, R"(method not found: \"server/discover\")")},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"zzz"}})",
       error("2", -32602, R"(unknown tool \"zzz\")")},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"auth_token","arguments":{}}})",
       error("3", -32602, R"(unknown tool \"auth_token\")")},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})",
       error("4", -32602, "invalid params: name must be a string")},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"context","arguments":[]}})",
       error("5", -32602, "invalid params: arguments must be an object")},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":[1]})",
       error("6", -32602, "invalid params: params must be an object")},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"p2"}})",
       error("7", -32602, "invalid params: unknown cursor")},
      {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"nope"})",
       error("18446744073709551615", -32601, R"(method not found: \"nope\")")},
      {R"({"jsonrpc":"2.0","id":-3,"method":"nope"})", error("-3", -32601, R"(method not found: \"nope\")")},
      // Ids come back as the parser read them: the last of several, a lone
      // surrogate as U+FFFD, the same string however it was escaped.
      {R"({"jsonrpc":"2.0","id":"\ud800<\u0041","method":"nope"})",
       error("\"\xEF\xBF\xBD\\u003cA\"", -32601, R"(method not found: \"nope\")")},
      {R"({ "id" : 5 , "jsonrpc":"2.0","method":"nope"})", error("5", -32601, R"(method not found: \"nope\")")},
      {R"({"jsonrpc":"2.0","id":[1,2],"\u0069d":5,"method":"nope"})",
       error("5", -32601, R"(method not found: \"nope\")")},
      {R"({"jsonrpc":"2.0","id":1,"id":"a","method":"nope"})",
       error(R"("a")", -32601, R"(method not found: \"nope\")")},
      // A name quoted in an error keeps its first 256 characters.
      {R"({"jsonrpc":"2.0","id":8,"method":")" + std::string(300, 'm') + R"("})",
       error("8", -32601, R"(method not found: \")" + std::string(256, 'm') + R"(\" (cut: a name of 300 bytes))")},
  };
  Session s;
  s.initialized({});
  for (const auto& c : cases) EXPECT_EQ(s.exchange({c.line}), c.answer + "\n") << c.line;
}

// One tool, byte for byte: the flags' enum, the defaults said in the
// descriptions, required, the positional argument and the hints of a merge.
const std::string kMergeTool =
    R"({"name":"pr_merge","title":"vorn pr merge","description":"merge a ForgeJo pull request\nOnly merge when explicitly asked.\nCall pr_status first and require mergeable, ci_complete, and ci_passed unless the user overrides.",)"
    R"("inputSchema":{"type":"object","properties":{"number":{"type":"integer","description":"pull request number"},)"
    R"~("method":{"type":"string","description":"merge method; one of: merge, squash, rebase, rebase-merge, fast-forward-only, manually-merged (default: merge)","enum":["merge","squash","rebase","rebase-merge","fast-forward-only","manually-merged"]},)~"
    R"~("dry-run":{"type":"boolean","description":"show request without merging a pull request (default: false)"},)~"
    R"("directory":{"type":"string","description":"the git checkout to work in; default: the server's working directory"}},)"
    R"("required":["number"]},)"
    R"("outputSchema":{"type":"object","properties":{"ok":{"type":"boolean"},"server":{},"owner":{},"repository":{},"merged":{},"number":{},"method":{}},"required":["ok"]},)"
    R"("annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":true}})";

// The tool list's entries by name, each as the server wrote it.
std::map<std::string, std::string> listedTools(const std::string& answer) {
  // Each entry is parsed and encoded again, so comparing it with a literal relies on the parser
  // keeping the members' order. Looking up a tool that is not listed with [] gives an empty
  // string, which fails the comparisons below and does not crash.
  std::map<std::string, std::string> tools;
  auto message = json::parse(answer, json::ParseMode::FirstValue);
  EXPECT_TRUE(message) << answer;
  // The expectation above does not stop the function, so it has to return before dereferencing an
  // answer that did not parse.
  if (!message) return tools;
  const json::Value* list = json::member(json::member(&*message, "result"), "tools");
  EXPECT_NE(list, nullptr) << answer;
  if (list == nullptr) return tools;
  for (const auto& t : list->items) {
    tools[json::member(&t, "name")->text] = json::encodeCompact(t);
  }
  return tools;
}

// The names of the tools listed, in their order.
std::vector<std::string> listedNames(const std::string& answer) {
  // A vector keeps the order and any duplicates, both of which the map of listedTools loses; tests
  // that compare the order of the list need this one.
  std::vector<std::string> names;
  auto message = json::parse(answer, json::ParseMode::FirstValue);
  if (!message) return names;
  for (const auto& t : json::member(json::member(&*message, "result"), "tools")->items) {
    names.push_back(json::member(&t, "name")->text);
  }
  return names;
}

const std::string kListTools = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";

// The expected names come from the command line's own schema output, so a command added there must
// appear as a tool without this test being edited. Selected entries are then checked as text.
TEST(McpTools, ListsEveryCommandButTheTokenOne) {
  Session s;
  const std::string answer = s.initialized({kListTools});
  auto tools = listedTools(answer);
  // Every command that `vorn schema` lists but the token one, in its order.
  auto schema = json::parse(testkit::runVorn(s.f, {"schema"}).output, json::ParseMode::WholeInput);
  ASSERT_TRUE(schema);
  // A command's path words joined by underscores form its tool name: ["pr","merge"] becomes
  // pr_merge.
  std::vector<std::string> commands;
  for (const auto& c : json::member(&*schema, "commands")->items) {
    std::vector<std::string> words;
    for (const auto& w : json::member(&c, "path")->items) words.push_back(w.text);
    // The filter compares the words joined by a blank, since that is the command's path; the tool
    // name is built separately with underscores.
    if (join(words, " ") != "auth token") commands.push_back(join(words, "_"));
  }
  // Vectors are compared, so a missing, extra, repeated or reordered tool fails here.
  EXPECT_EQ(listedNames(answer), commands);
  EXPECT_EQ(tools["pr_merge"], kMergeTool);
  // The body of a create comes as text: the flags that read standard input
  // or a file by its path are left out.
  EXPECT_NE(tools["issue_create"].find(R"~("body":{"type":"string","description":"issue body"},"dry-run")~"),
            std::string::npos)
      << tools["issue_create"];
  // The tools whose results grow page them, by the arguments their rows' views name.
  EXPECT_NE(tools["issue_ls"].find(R"~("start":{"type":"integer","description":"the first of the issues to send, )~"),
            std::string::npos)
      << tools["issue_ls"];
  EXPECT_NE(tools["pr_logs"].find(R"~("part":{"type":"string","description":"which part of the run's logs to send: )~"),
            std::string::npos)
      << tools["pr_logs"];
  // The default of 50s appears in the description and not as a schema keyword. Another test below
  // relies on it too, telling waits apart by a time limit under a minute.
  EXPECT_NE(
      tools["pr_wait"].find(R"~("timeout":{"type":"string","description":"maximum time to wait (a duration such )~"
                            R"~(as 90s, 10m or 1h30m) (default: 50s)"})~"),
      std::string::npos)
      << tools["pr_wait"];
  // A tool that only reads has no destructive or idempotent hint; those two appear on tools that
  // change something, as the next check shows.
  EXPECT_NE(tools["schema"].find(R"("annotations":{"readOnlyHint":true,"openWorldHint":false}})"), std::string::npos);
  EXPECT_NE(tools["issue_create"].find(R"("annotations":{"readOnlyHint":false,"destructiveHint":false,)"
                                       R"("idempotentHint":false,"openWorldHint":true}})"),
            std::string::npos);
}

// Read-only, the tools that change something are neither listed nor run.
TEST(McpTools, ReadOnlyOffersOnlyWhatChangesNothing) {
  FakeDeps f;
  auto out = std::make_shared<StringWriter>();
  {
    // The server lives in an inner block, so it is gone before the text is split and no thread can
    // still be writing.
    mcp::Server server(f.deps, out, {.front = frontEnd::ReadOnlyTools});
    server.handleLine(kInitialize);
    server.handleLine(kListTools);
    // The dry run would change nothing, yet it is refused as well: the decision goes by the tool,
    // not by its arguments.
    server.handleLine(callLine(2, "pr_merge", R"({"number":9,"dry-run":true})"));
    server.handleLine(callLine(3, "schema", R"({"path":"pr"})"));
    server.waitIdle();
  }
  const auto lines = split(out->text, "\n");
  // Guards the fixed indexes below: 0 is the answer to initialize, 1 the list, 2 the refusal and 3
  // the schema document.
  ASSERT_GE(lines.size(), 4u);
  std::vector<std::string> reads;
  for (const auto& t : toolCatalogue()) {
    // Derives the expected list from the side effect each catalogue row declares.
    if (t.row->effects == sideEffect::None) reads.push_back(t.name);
  }
  EXPECT_EQ(listedNames(lines[1]), reads);
  // The list above would agree with a wrongly marked row, so these two lines pin one tool that
  // must be offered and one that must not.
  EXPECT_NE(std::ranges::find(reads, "pr_logs"), reads.end());
  EXPECT_EQ(std::ranges::find(reads, "pr_merge"), reads.end());
  EXPECT_EQ(lines[2] + "\n", toolFailure(2, R"({"ok":false,"error":"pr_merge is not offered: this server is )"
                                            R"~(read-only (vorn-mcp --read-only)"})~"));
  // The description of the pr commands must leave out the merge tool too, so that a client is not
  // told of a tool it cannot call here.
  EXPECT_EQ(lines[3].find("pr_merge"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(R"(\"tool\":\"pr_ls\")"), std::string::npos) << lines[3];
}

// Input schemas use only what every major model provider's function calling
// accepts, and no argument is declared twice.
TEST(McpTools, InputSchemasUseOnlyPortableKeywords) {
  // Walks the schema objects of each listed tool as a worklist, starting from inputSchema. Only
  // schema keywords are held against the allowed set; the member names under properties are
  // argument names and are checked for duplicates instead.
  Session s;
  // No default either: one provider's strict mode refuses it.
  const std::set<std::string> keywords = {"type", "properties", "description", "enum", "required", "items"};
  const std::set<std::string> types = {"object", "string", "integer", "boolean", "array"};
  // Records that at least one array schema was met. Otherwise the checks of nested item schemas
  // could pass without having run.
  bool sawItems = false;
  for (const auto& [toolName, t] : listedTools(s.initialized({kListTools}))) {
    auto tool = json::parse(t, json::ParseMode::WholeInput);
    ASSERT_TRUE(tool) << t;
    const std::string name = toolName;
    const json::Value* schema = json::member(&*tool, "inputSchema");
    ASSERT_NE(schema, nullptr) << name;
    // Every schema object, the items of an array's and their properties too.
    std::vector<const json::Value*> nodes = {schema};
    // The loop goes by index because the vector grows while it runs, which would invalidate
    // iterators. The node pointers stay valid: they point into the parsed tool, not into the
    // vector.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const json::Value* node = nodes[i];
      for (const auto& m : node->members) {
        EXPECT_TRUE(keywords.contains(m.first)) << name << ": " << m.first;
        if (m.first == "type") {
          EXPECT_TRUE(types.contains(m.second.text)) << name << ": " << m.second.text;
        }
        if (m.first == "items") {
          sawItems = true;
          nodes.push_back(&m.second);
        }
        if (m.first == "properties") {
          std::set<std::string> seen;
          for (const auto& p : m.second.members) {
            // The parsed members are a sequence of pairs, so a name declared twice is still
            // visible here; insert reports the second one by returning false.
            EXPECT_TRUE(seen.insert(p.first).second) << name << " declares " << p.first << " twice";
            nodes.push_back(&p.second);
          }
        }
      }
    }
  }
  EXPECT_TRUE(sawItems) << "pr_review's comments are an array of objects";
}

// The same tool is listed under two older revisions. The oldest gets name, description and
// inputSchema alone; 2025-03-26 adds annotations, with the title inside them. Neither gets a title
// of its own or an outputSchema.
TEST(McpTools, OlderRevisionsGetTheFieldsTheyKnow) {
  struct Case {
    std::string version;
    std::string closeTool;
  };
  // Ends after the required array, leaving the tool's object open: a case either closes it or adds
  // annotations first.
  const std::string head =
      R"({"name":"pr_close","description":"close a ForgeJo pull request\nOnly close when explicitly asked.\nUse dry-run before closing when you need to inspect the request.",)"
      R"("inputSchema":{"type":"object","properties":{"number":{"type":"integer","description":"pull request number"},)"
      R"~("dry-run":{"type":"boolean","description":"show request without closing a pull request (default: false)"},)~"
      R"("directory":{"type":"string","description":"the git checkout to work in; default: the server's working directory"}},)"
      R"("required":["number"]})";
  const Case cases[] = {
      {"2024-11-05", head + "}"},
      {"2025-03-26",
       head +
           R"(,"annotations":{"title":"vorn pr close","readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":true}})"},
  };
  for (const auto& c : cases) {
    Session s;
    std::string init = kInitialize;
    init.replace(init.find("2025-11-25"), 10, c.version);
    // The initialize answer is dropped. The list is asked for without the initialized
    // notification, which the server does not insist on.
    s.exchange({init});
    auto tools = listedTools(s.exchange({kListTools}));
    EXPECT_EQ(tools["pr_close"], c.closeTool) << c.version;
  }
}

// Calls the conversion from JSON arguments to command-line input directly, without a server. Each
// case expects either the converted arguments written as one string or the text of the refusal.
TEST(McpTools, ReadsArgumentsAsTheCommandLineWould) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string given;  // the positional arguments joined by "|", then " name=value" per flag; or the error's text
    // Empty stands for no directory. That is unambiguous because an empty directory argument is
    // itself refused, as the last case shows.
    std::string directory = "";
  };
  // A null argument counts as not given, while false is kept as a set flag: interval null vanishes
  // but dry-run false shows up. Strings and numbers are interchangeable for a number, so "7" and 7
  // both give 7. A value starting with a dash stays positional. The arguments of a view (start,
  // count, part, log) never show up among the flags, which is why a valid set of them gives an
  // empty string.
  const Case cases[] = {
      {"issue_show", R"({"number":"7"})", "7"},
      {"issue_show", R"({"number":7})", "7"},
      {"issue_show", R"({"number":" 7 "})", "7"},
      {"issue_show", R"({"number":"-5"})", "-5"},
      {"issue_show", R"({"number":"--"})", "--"},
      {"issue_show", R"({"number":"  "})", ""},
      {"schema", R"({"path":"  pr\u00a0 ls "})", "pr|ls"},
      {"schema", R"({"path":""})", ""},
      {"pr_merge", R"({"dry-run":true,"method":"squash","number":"9"})", "9 method=squash dry-run=true"},
      {"pr_merge", R"({"number":"-9","method":"a b=c"})", "-9 method=a b=c"},
      {"pr_close", R"({"number":"9","dry-run":false})", "9 dry-run=false"},
      {"pr_wait", R"({"timeout":"3s","interval":null})", " timeout=3s"},
      {"issue_create", R"({"title":"T","body":"b","directory":"/w"})", " title=T body=b", "/w"},
      {"issue_create", R"({"title":"T","body-stdin":true})", R"(unknown argument "body-stdin")"},
      {"issue_create", R"({"title":"T","body-file":"/etc/passwd"})", R"(unknown argument "body-file")"},
      {"issue_ls", R"({"start":-1})", R"(argument "start" must be a whole number of at least 0)"},
      {"pr_logs", R"({"count":0})", R"(argument "count" must be a whole number of at least 1)"},
      {"pr_logs", R"({"part":"all"})",
       R"(argument "part" must be one of: digest, checks, messages, logs, sections, log)"},
      // View arguments that do not apply are refused before the command runs.
      {"pr_logs", R"({"start":3})", R"(argument "start" needs part: one of checks, messages, logs, sections, log)"},
      {"pr_logs", R"({"part":"digest","count":3})",
       R"(argument "count" does not apply to part "digest", which is not paged)"},
      {"pr_logs", R"({"part":"checks","log":1})",
       R"(argument "log" does not apply to part "checks": it names the log of part log or sections)"},
      {"pr_logs", R"({"part":"log","start":0})", R"(argument "start" of part "log" is a line number, counted from 1)"},
      {"pr_logs", R"({"log":1,"start":5,"part":null,"count":null})", ""},
      // A list tool reads the forge's first page by its number unless the call asks for another or all.
      {"issue_ls", R"({"start":null,"count":null,"directory":null})", " page=1"},
      {"issue_ls", R"({"all":true,"limit":20})", " limit=20 all=true"},
      {"pr_ls", R"({"page":2,"status":"all"})", " status=all page=2"},
      {"issue_ls", R"({"page":"3","all":false})", " page=3 all=false"},
      {"issue_ls", R"({"page":true})", R"(argument "page" must be a whole number)"},
      {"context", R"({")" + std::string(300, 'v') + R"(":1})",
       R"(unknown argument ")" + std::string(256, 'v') + R"(" (cut: a name of 300 bytes))"},
      {"issue_show", R"({"number":1.5})", "1.5"},
      {"context", R"({"directory":"/w\u0000/x"})", "directory must not hold a NUL character"},
      {"context", R"({"verbose":true})", R"(unknown argument "verbose")"},
      {"pr_close", R"({"number":"9","dry-run":"yes"})", R"(argument "dry-run" must be a boolean)"},
      {"pr_merge", R"({"number":"9","method":1})", R"(argument "method" must be a string)"},
      {"issue_show", R"({"number":["1"]})", R"(argument "number" must be a string)"},
      {"context", R"({"directory":3})", R"(argument "directory" must be a string)"},
      {"context", R"({"directory":""})", "directory must not be empty"},
  };
  for (const auto& c : cases) {
    auto args = json::parse(c.arguments, json::ParseMode::WholeInput);
    ASSERT_TRUE(args) << c.arguments;
    const auto* tool = findTool(c.tool);
    auto call = mcp::toolArguments(*tool, *args);
    if (!call) {
      // On a refusal the case's given field holds the expected message, so a case that should
      // convert but is refused fails here with the real error shown.
      EXPECT_EQ(call.error().message, c.given) << c.arguments;
      // Needed because call holds no value on this path, and the lines below dereference it.
      continue;
    }
    std::string given = join(call->given.args(), "|");
    // Goes through the flags in the order of the command's row, not of the JSON. The case that
    // sends dry-run before method therefore expects method=squash first.
    for (const auto& f : tool->row->flags) {
      // isSet separates a flag that was given from one that only has a default, so defaults do not
      // clutter the expected strings.
      if (call->given.isSet(f.name)) given += " " + f.name + "=" + call->given.string(f.name);
    }
    EXPECT_EQ(given, c.given) << c.arguments;
    EXPECT_EQ(call->directory.value_or(""), c.directory) << c.arguments;
  }
}

// The same mistake reads the same from vorn-mcp and from the command line:
// both go through the command's own argument checks.
TEST(McpCalls, ReportArgumentMistakesAsTheCommandLineDoes) {
  // The argv column is the command line meaning the same as the tool call. A negative positional
  // needs a preceding -- there, as in pr merge -- -9, whereas the tool takes the number directly.
  struct Case {
    std::string tool;
    std::string arguments;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"issue_show", R"({"number":"abc"})", {"issue", "show", "abc"}},
      {"issue_show", R"({"number":0})", {"issue", "show", "0"}},
      {"issue_show", R"({})", {"issue", "show"}},
      {"pr_merge", R"({"number":"9","method":"octopus"})", {"pr", "merge", "9", "--method", "octopus"}},
      {"pr_merge", R"({"number":-9})", {"pr", "merge", "--", "-9"}},
      {"pr_ls", R"({"status":"merged"})", {"pr", "ls", "--status", "merged"}},
      {"pr_wait", R"({"timeout":"0s"})", {"pr", "wait", "--timeout", "0s"}},
      {"pr_wait", R"({"interval":"soon"})", {"pr", "wait", "--interval", "soon"}},
      {"issue_create", R"({"title":"  "})", {"issue", "create", "--title", "  "}},
      {"issue_show", R"({"number":1.5})", {"issue", "show", "1.5"}},
  };
  for (const auto& c : cases) {
    Session s;
    const std::string answer = s.initialized({callLine(1, c.tool, c.arguments)});
    // Runs with the same fake dependencies as the server, so a difference in the answer can only
    // come from the way the arguments were read.
    auto cli = testkit::runVorn(s.f, c.argv);
    auto doc = json::parse(cli.output, json::ParseMode::WholeInput);
    ASSERT_TRUE(doc) << cli.output;
    // Relies on error being the last member of a failed command's document. The text comes back
    // decoded, so it is quoted again below before the comparison.
    const std::string error = doc->members.back().second.text;
    // An empty text would mean that the command line reported no reason, and the comparison would
    // then prove little.
    ASSERT_TRUE(error.size() > 0) << cli.output;
    EXPECT_EQ(answer, toolFailure(1, R"({"ok":false,"error":")" + quoted(error) + R"("})")) << c.arguments;
  }
}

// Checks the shape of successes and failures for one batch of calls. A call without an arguments
// member works like one with an empty object, as id 3 shows. The token command's path is reported
// as unknown with the same wording as a path that does not exist.
TEST(McpCalls, ReturnsTheCommandsDocument) {
  // The schema tool describes the tools, as a host calls them.
  const std::string schemaDoc =
      R"({"ok":true,"schema_version":1,"name":"vorn-mcp","usage":"ForgeJo client for agents","commands":[{"tool":"context","path":["context"],"usage":"show ForgeJo repository context as JSON","arguments":[{"name":"directory","type":"string","description":"the git checkout to work in; default: the server's working directory","required":false,"allowed_values":[]}],"examples":[{"name":"context","arguments":{}}],"output":{"success_fields":["ok","server","owner","repository","source","remote"],"error_field":"error"},"side_effects":"none","dry_run":false,"requires_repo_context":true,"notes":[]}]})";
  Session s;
  // Calls run side by side, so their answers come in any order.
  EXPECT_EQ(
      sortedLines(s.initialized({callLine(2, "schema", R"({"path":"context"})"),
                                 R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"context"}})",
                                 callLine(4, "schema", R"({"path":"nope"})"), callLine(5, "context", R"({"extra":1})"),
                                 callLine(6, "schema", R"({"path":"auth token"})")})),
      sortedLines(toolSuccess(2, schemaDoc) + toolSuccess(3, kContextDoc) +
                  toolFailure(4, R"({"ok":false,"error":"unknown schema path \"nope\""})") +
                  toolFailure(5, R"({"ok":false,"error":"unknown argument \"extra\""})") +
                  toolFailure(6, R"({"ok":false,"error":"unknown schema path \"auth token\""})")));
  // A tool's name selects it as well as its command path, and blanks around
  // the path's words do not count.
  EXPECT_EQ(s.exchange({callLine(7, "schema", R"({"path":"pr_ls"})")}),
            s.exchange({callLine(7, "schema", R"({"path":"pr ls"})")}));
  // Both calls have id 7 on purpose: the whole messages are compared, so a different id would make
  // them unequal.
  EXPECT_EQ(s.exchange({callLine(7, "schema", R"({"path":"context"})")}),
            s.exchange({callLine(7, "schema", R"({"path":" context "})")}));

  // Before structured content existed, the text block alone carries the document.
  Session old;
  std::string init = kInitialize;
  // A session on 2025-03-26 is expected to have no structuredContent member, so toolSuccess cannot
  // be used for its answer.
  init.replace(init.find("2025-11-25"), 10, "2025-03-26");
  old.exchange({init});
  EXPECT_EQ(
      old.exchange({callLine(2, "context", "{}")}),
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":")" + quoted(kContextDoc) + "\"}]}}\n");
}

TEST(McpCalls, FailedCommandIsAnErrorResult) {
  Session s;
  // Set before the first exchange creates the server. The failure's text must reach the client
  // unchanged under error.
  s.f.deps.getRemoteURL = [](const Context&, const std::string&) -> Result<std::string> {
    return fail("git remote get-url origin: exit status 2");
  };
  EXPECT_EQ(s.initialized({callLine(2, "context", "{}")}),
            toolFailure(2, R"({"ok":false,"error":"git remote get-url origin: exit status 2"})"));
}

// The git queries of a call run in its directory; the server's own working
// directory never changes, so that calls can run side by side.
TEST(McpCalls, RunsInTheNamedDirectory) {
  testkit::TempDir dir;
  const std::string repo = dir.path() + "/checkout";
  // Needs git on the path. The checkout gets an origin but no commit, which is enough for the
  // remote query; the single quotes keep a path with blanks in one piece for the shell.
  ASSERT_EQ(std::system(("git init -q '" + repo + "' && git -C '" + repo +
                         "' remote add origin https://forge.example/owner/repo.git")
                            .c_str()),
            0);
  const std::string before = std::filesystem::current_path().string();
  Session s;
  s.f.deps.getRemoteURL = nullptr;  // the real query, in the call's directory
  EXPECT_EQ(s.initialized({callLine(2, "context", R"({"directory":")" + repo + "\"}")}), toolSuccess(2, kContextDoc));
  // Compared after a success and again after a failure, since a change of the process's directory
  // would affect calls on other threads as well.
  EXPECT_EQ(std::filesystem::current_path().string(), before);

  // The directory was never created, so the call fails on entering it, and the system's reason
  // becomes part of the error.
  EXPECT_EQ(s.exchange({callLine(3, "context", R"({"directory":")" + dir.path() + "/missing\"}")}),
            toolFailure(3, R"({"ok":false,"error":"change to directory \")" + dir.path() +
                               R"(/missing\": No such file or directory"})"));
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// A git query that blocks until its context ends, while `blocking` holds.
struct BlockingRemote {
  // Atomic because the test thread changes or reads these while worker threads are inside the
  // query.
  std::atomic<bool> blocking = true;
  std::atomic<int> started = 0;

  void install(FakeDeps& f) {
    // The closure keeps a pointer to this object, so it must outlive the server whose calls use
    // it. The tests declare it before the session or server, which destroys it after them.
    f.deps.getRemoteURL = [this](const Context& ctx, const std::string&) -> Result<std::string> {
      // Counted before the wait begins, so once waitForStarts returns, that many calls are known
      // to have reached the query.
      ++started;
      while (blocking && !ctx.done()) std::this_thread::sleep_for(1ms);
      // The loop ends for two reasons: a context that has ended gives its error here, and a
      // cleared blocking flag falls through to the ordinary URL.
      if (auto err = ctx.err()) return std::unexpected(*err);
      return std::string("https://forge.example/owner/repo.git");
    };
  }

  // Has no time limit of its own: it returns only when n queries have begun, so n must not exceed
  // the calls that can run at once.
  void waitForStarts(int n) const {
    while (started < n) std::this_thread::sleep_for(1ms);
  }
};

// Two calls are parked in the git query and cancelled by their numeric ids. The final text must
// hold the ping's answer and that of call 4, and not a byte for 2 or 3.
TEST(McpCalls, CancelledCallsSendNothing) {
  BlockingRemote remote;
  Session s;
  remote.install(s.f);
  s.initialized({});
  s.server->handleLine(callLine(2, "context", "{}"));
  s.server->handleLine(callLine(3, "context", "{}"));
  // Makes sure that both calls are running and not still queued, so the test covers cancellation
  // of a call in progress.
  remote.waitForStarts(2);
  // The reader goes on while calls run: ping is answered at once.
  s.server->handleLine(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  // Both running calls are cancelled; an id of another type cancels nothing.
  s.server->handleLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
  s.server->handleLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"2"}})");
  s.server->handleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"user abort"}})");
  // Cleared only after the cancellations. Earlier, the two calls could have finished normally and
  // sent their answers; without it, call 4 would block in the same query.
  remote.blocking = false;
  EXPECT_EQ(s.exchange({callLine(4, "context", "{}")}), R"({"jsonrpc":"2.0","id":"p","result":{}})"
                                                        "\n" +
                                                            toolSuccess(4, kContextDoc));
}

// A writer that a test may read while the server writes to it.
class SharedWriter final : public Writer {
 public:
  Status write(std::string_view bytes) override {
    // Several server threads and the test may come here at once; the lock keeps each message
    // whole.
    std::lock_guard lock(mu_);
    text_.append(bytes);
    return ok();
  }
  std::string text() {
    std::lock_guard lock(mu_);
    // Returns a copy made under the lock. A reference would let the caller read while a worker
    // appends.
    return text_;
  }

 private:
  // Guards text_, which is touched only in the two methods above.
  std::mutex mu_;
  std::string text_;
};

// Calls run side by side: one that waits does not hold up the others.
TEST(McpCalls, RunSideBySide) {
  BlockingRemote remote;
  FakeDeps f;
  remote.install(f);
  auto out = std::make_shared<SharedWriter>();
  mcp::Server server(f.deps, out);
  server.handleLine(kInitialize);
  server.handleLine(callLine(2, "context", "{}"));
  // The context call now occupies a worker. Without this wait the schema call might simply be the
  // first to run, and the test would prove nothing.
  remote.waitForStarts(1);
  server.handleLine(callLine(3, "schema", R"({"path":"context"})"));
  const auto start = Clock::now();
  // Polls for the answer for at most ten seconds, so that a server that runs calls one after
  // another fails the check below and does not hang the test. The head ends in a comma, so that id
  // 3 cannot match a longer number.
  while (out->text().find(R"({"jsonrpc":"2.0","id":3,)") == std::string::npos && Clock::now() - start < 10s) {
    std::this_thread::sleep_for(1ms);
  }
  // Must be checked before the release below, while call 2 cannot have an answer yet.
  EXPECT_EQ(out->text().find(R"({"jsonrpc":"2.0","id":2,)"), std::string::npos) << "the waiting call answered first";
  EXPECT_NE(out->text().find(R"({"jsonrpc":"2.0","id":3,)"), std::string::npos) << "the short call waited";
  remote.blocking = false;
  server.waitIdle();
  EXPECT_NE(out->text().find(R"({"jsonrpc":"2.0","id":2,)"), std::string::npos);
}

// A wait never takes a worker that a short call needs: with waits in flight
// that nobody cancels, a short call is answered at once; one wait more than
// the bound is refused.
TEST(McpCalls, WaitsLeftBehindHoldUpNothing) {
  // The git query of a wait (a call whose time limit is its own, under a
  // minute, not the ten minutes of every run) blocks until the end.
  std::atomic<bool> release = false;
  // Counts only the queries of waits that have blocked, so the loop further down knows when every
  // admitted wait is parked.
  std::atomic<int> waiting = 0;
  FakeDeps f;
  f.network();  // answers no request, from any thread
  f.deps.getRemoteURL = [&](const Context& ctx, const std::string&) -> Result<std::string> {
    // Tells the calls apart by the time they have left: a pr_wait has its default of 50 seconds
    // and blocks, while the context call has ten minutes and returns at once.
    if (ctx.remaining() && *ctx.remaining() < 1min) {
      ++waiting;
      while (!release && !ctx.done()) std::this_thread::sleep_for(1ms);
    }
    return std::string("https://forge.example/owner/repo.git");
  };
  auto out = std::make_shared<SharedWriter>();
  mcp::Server server(f.deps, out);
  server.handleLine(kInitialize);
  // Fills the bound exactly. The refusal expected below gives it as 16, more than the 4 workers
  // named in the busy message of the next test, so waits that held workers would leave none for
  // the context call.
  for (std::size_t i = 0; i < mcp::kMaxWaits; ++i) {
    server.handleLine(callLine(100 + static_cast<int>(i), "pr_wait", R"({"number":9})"));
  }
  while (waiting < static_cast<int>(mcp::kMaxWaits)) std::this_thread::sleep_for(1ms);
  // Measures how long an answer takes, and gives up after the limit. It returns the elapsed time
  // either way, so a missing answer yields about ten seconds and fails the one-second check.
  auto answered = [&](int id, Duration limit) {
    const auto start = Clock::now();
    const std::string head = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + ",";
    while (out->text().find(head) == std::string::npos && Clock::now() - start < limit) {
      std::this_thread::sleep_for(1ms);
    }
    return Clock::now() - start;
  };
  server.handleLine(callLine(2, "context", "{}"));
  EXPECT_LT(answered(2, 10s), 1s);
  // One wait beyond the bound: it must be refused quickly and not join a queue, since no earlier
  // wait will end by itself soon.
  server.handleLine(callLine(3, "pr_wait", R"({"number":9})"));
  EXPECT_LT(answered(3, 10s), 1s);
  // Lets the parked queries return so that waitIdle can finish. What those waits answer is not
  // checked.
  release = true;
  server.waitIdle();
  const std::string text = out->text();
  EXPECT_NE(text.find(toolSuccess(2, kContextDoc)), std::string::npos) << text;
  EXPECT_NE(text.find(toolFailure(3, R"({"ok":false,"error":"too many calls of pr_wait in flight: 16 already wait; )"
                                     R"(cancel one or call again when one has ended"})")),
            std::string::npos)
      << text;
}

// What waits for a worker is bounded: one call more is refused at once, and
// arguments deeper than any tool takes are refused before they are queued.
TEST(McpCalls, RefusesWhatItCannotHold) {
  BlockingRemote remote;
  Session s;
  remote.install(s.f);
  s.initialized({});
  // With 4 workers and 64 queue places this sends 68 calls, ids 100 to 167, which leaves the
  // server exactly full.
  for (std::size_t i = 0; i < mcp::kWorkers + mcp::kMaxQueuedCalls; ++i) {
    s.server->handleLine(callLine(100 + static_cast<int>(i), "context", "{}"));
    // After the fourth call, waits until all four workers are held. Otherwise the number of calls
    // in the queue would depend on thread timing, and a later call could be refused too early.
    if (i + 1 == mcp::kWorkers) remote.waitForStarts(static_cast<int>(mcp::kWorkers));
  }
  // Nearly as deep as a message may nest: refused before it is queued, and
  // never copied.
  auto deep = std::string(9990, '[') + std::string(9990, ']');
  // The 65th to wait, so it is refused. The expected message counts 5824 bytes: each queued line
  // is 91 bytes long with its three-digit id, and 64 times 91 is 5824.
  s.server->handleLine(callLine(2, "context", "{}"));
  // Refused for its depth even though the queue is full as well, so the depth is judged first.
  s.server->handleLine(callLine(3, "context", R"({"directory":)" + deep + "}"));
  // A message that would take too much memory once parsed is refused whole.
  std::string zeros = "[0";
  // Adds 400,000 elements in 800,000 characters. The line is far below the length limit for a
  // message, but each element costs much more once parsed, so the memory estimate refuses it. No
  // id is expected in that error, because the line is never parsed.
  for (int i = 0; i < 400000; ++i) zeros += ",0";
  s.server->handleLine(callLine(4, "context", R"({"directory":)" + zeros + "]}"));
  remote.blocking = false;
  s.server->waitIdle();
  const std::string text = s.out->text;
  EXPECT_NE(text.find(toolFailure(2, R"({"ok":false,"error":"the server is busy: 64 calls (5824 bytes) wait for )"
                                     R"(one of its 4 workers; call again when some are answered"})")),
            std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find(toolFailure(3, R"({"ok":false,"error":"arguments nest deeper than 64 levels"})")),
            std::string::npos);
  EXPECT_NE(text.find(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: JSON of 800104 bytes would )"
                      R"(take more than 64 MiB parsed"}})"),
            std::string::npos);
}

// The requests that wait for a worker hold at most kMaxQueuedBytes.
TEST(McpCalls, BoundsTheBytesQueued) {
  BlockingRemote remote;
  Session s;
  remote.install(s.f);
  s.initialized({});
  // Parks one call on each worker, so that the large calls below have to queue.
  for (std::size_t i = 0; i < mcp::kWorkers; ++i)
    s.server->handleLine(callLine(100 + static_cast<int>(i), "context", "{}"));
  remote.waitForStarts(static_cast<int>(mcp::kWorkers));
  // At 15 MiB, a body stays under the limit of 16777216 bytes for one message, so these lines are
  // accepted as messages and only the queue's bound can refuse them.
  const std::string body(std::size_t{15} << 20, 'b');
  for (int i = 0; i < 5; ++i) {
    // Each line is 15,728,772 bytes long: the body and 132 bytes around it. Four of them make the
    // 62,915,088 bytes named in the refusal of id 204, the fifth.
    s.server->handleLine(callLine(200 + i, "issue_create", R"({"title":"T","dry-run":true,"body":")" + body + "\"}"));
  }
  remote.blocking = false;
  s.server->waitIdle();
  const std::string text = s.out->text;
  EXPECT_NE(text.find(R"({"jsonrpc":"2.0","id":204,"result":{"content":[{"type":"text","text":"{\"ok\":false,)"
                      R"(\"error\":\"the server is busy: 4 calls (62915088 bytes) wait for one of its 4 workers)"),
            std::string::npos);
  // The fourth large call, id 203, must not have failed: this shows that the bound was reached at
  // the fifth and not before.
  EXPECT_EQ(text.find(R"({"jsonrpc":"2.0","id":203,"result":{"content":[{"type":"text","text":"{\"ok\":false,)"),
            std::string::npos);
}

// A review's line comments come as an array of objects, checked as the
// command line checks a comments file: the request names each on its side,
// and a bad entry is refused with its position before anything is sent.
TEST(McpCalls, AReviewTakesItsLineCommentsAsAnArray) {
  Session s;
  auto& forge = s.f.network();
  // The only reply scripted is the pull request itself, whose head sha becomes the commit_id of
  // the payload. A dry run needs nothing more from the forge.
  forge.reply(200, R"({"number":9,"state":"open","head":{"ref":"f","sha":"abc"},"base":{"ref":"main"}})");
  const std::string answer = s.initialized(
      {callLine(2, "pr_review",
                R"({"number":9,"event":"comment","dry-run":true,"comments":[{"path":"a.go","line":3,"body":"why?"},)"
                R"({"path":"b.go","line":7,"side":"old","body":"gone"}]})")});
  EXPECT_NE(answer.find(R"(\"payload\":{\"event\":\"COMMENT\",\"body\":\"\",\"commit_id\":\"abc\",)"
                        R"(\"comments\":[{\"path\":\"a.go\",\"new_position\":3,\"body\":\"why?\"},)"
                        R"({\"path\":\"b.go\",\"old_position\":7,\"body\":\"gone\"}]})"),
            std::string::npos)
      << answer;
  EXPECT_EQ(forge.requests.size(), 1u);
  EXPECT_EQ(s.exchange({callLine(3, "pr_review",
                                 R"({"number":9,"event":"comment","comments":[{"path":"a.go","line":3,"body":"x"},)"
                                 R"({"path":"b.go","line":0,"body":"y"}]})")}),
            toolFailure(3, R"({"ok":false,"error":"comments[1]: \"line\" must be a whole number of at least 1"})"));
  EXPECT_EQ(s.exchange({callLine(4, "pr_review", R"({"number":9,"event":"comment","comments":{"path":"a.go"}})")}),
            toolFailure(4, R"({"ok":false,"error":"argument \"comments\" must be an array of objects"})"));
  // Still the one request of the dry run: neither refused review has reached the forge.
  EXPECT_EQ(forge.requests.size(), 1u);
}

// A list tool's result says what the forge returned and whether the forge
// has more, and which argument fetches its next page: a page's count is
// never given as the size of the repository's list.
TEST(McpCalls, AListSaysWhetherTheForgeHasMore) {
  Session s;
  auto& forge = s.f.network();
  // Replies are used in the order they are added. The first page holds 30 issues and a link to a
  // next page; the second reply holds 15 and no link, though both give a total of 75.
  forge.replyWith(testkit::numberedPage(75, 30, {{"X-Total-Count", "75"}, testkit::linkHeader({"next", "last"})}));
  forge.replyWith(testkit::numberedPage(15, 15, {{"X-Total-Count", "75"}}));
  const std::string first = s.initialized({callLine(2, "issue_ls", "{}")});
  // The call named no page, yet page=1 is sent. This makes the number of the next page known, and
  // the result offers it as an argument.
  EXPECT_EQ(forge.requests[0].url, "https://forge.example/api/v1/repos/owner/repo/issues?page=1&type=issues");
  // Positions count from 0 within the page, so 30 issues are 0 to 29. The note keeps three figures
  // apart: what is shown, what the forge returned, and the 75 its list holds.
  EXPECT_NE(
      first.find(R"(\"total_count\":75,\"page\":1,\"has_more\":true,\"result_cut\":{\"budget_characters\":40000,)"
                 R"(\"note\":\"shown: issues 0 to 29 of the 30 the forge returned on page 1 (its list holds )"
                 R"~(75) (start counts from 0); the forge has more: call with the arguments in next for its next )~"
                 R"(page\",\"next\":{\"page\":2}}})"),
      std::string::npos)
      << first.substr(first.size() - 600);
  const std::string last = s.exchange({callLine(3, "issue_ls", R"({"page":3,"limit":30})")});
  EXPECT_EQ(forge.requests[1].url, "https://forge.example/api/v1/repos/owner/repo/issues?limit=30&page=3&type=issues");
  // has_more is false although 15 is less than 75: it follows the missing link to a next page, not
  // a comparison of counts.
  EXPECT_NE(last.find(R"(\"total_count\":75,\"page\":3,\"has_more\":false})"), std::string::npos)
      << last.substr(last.size() - 600);
  // Nothing was left out and no further page exists, so the result has no paging member at all.
  EXPECT_EQ(last.find("result_cut"), std::string::npos);
}

// A command beyond those of the table, whose document holds a list, gets the
// paging of its row's view, with nothing else told of it.
struct widgetOutput {
  std::int64_t ID = 0;
  template <class F>
  void fields(F& f) {
    // The visitor receives the JSON name with the member, so the output name is set here and is
    // independent of the C++ name.
    f("id", ID);
  }
};
struct widgetListOutput {
  contextOutput Envelope;
  std::vector<widgetOutput> Widgets;
  template <class F>
  void fields(F& f) {
    // Embedding puts the envelope's fields beside widgets and not under a member of their own,
    // which gives the expected {"ok":true,"widgets":[...]}.
    f.embed(Envelope);
    f("widgets", Widgets);
  }
};
Result<widgetListOutput> widgetListAction() {
  widgetListOutput out;
  out.Envelope.OK = true;
  // Gives ids 0 to 4, equal to their positions, so the expected page shows directly which elements
  // were picked.
  for (int i = 0; i < 5; ++i) out.Widgets.push_back({i});
  return out;
}

TEST(McpCalls, ARowWithAListIsPagedByItsView) {
  // The row, the tool list and the writer are declared before the server, which receives the list
  // by address; the list's entry refers back to the row. They have to outlive it.
  const commandSpec row{.path = {"widget", "ls"},
                        .usage = "list widgets",
                        .examples = {"vorn widget ls"},
                        .successFields = {"ok", "widgets"},
                        .view = listView("widgets", "widgets"),
                        .action = bindAction(widgetListAction)};
  const std::vector<toolSpec> tools = {toolSpecOf(row)};
  FakeDeps f;
  auto out = std::make_shared<StringWriter>();
  mcp::Server server(f.deps, out, {.tools = &tools});
  server.handleLine(kInitialize);
  server.handleLine(kListTools);
  // Of five widgets, start 1 and count 2 select ids 1 and 2. The result then offers start 3 with
  // the same count as the next call.
  server.handleLine(callLine(2, "widget_ls", R"({"start":1,"count":2})"));
  server.waitIdle();
  const auto lines = split(out->text, "\n");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[1].find(R"("start":{"type":"integer","description":"the first of the widgets to send, counted from )"
                          R"~(0 (default 0)"},"count":{"type":"integer","description":"the most widgets to send )~"
                          R"~((default: as many as fit)"})~"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(lines[2] + "\n",
            toolSuccess(2, R"({"ok":true,"widgets":[{"id":1},{"id":2}],"result_cut":{"budget_characters":40000,)"
                           R"("note":"shown: widgets 1 to 2 of the 5 in this result (start counts from 0); more with )"
                           R"(the arguments in next","next":{"start":3,"count":2}}})"));
}

// The replies of `polls` polls of pull request 9 whose CI stays pending.
template <class Forge>
void scriptPendingPolls(Forge& forge, int polls) {
  for (int i = 0; i < polls; ++i) {
    // One poll uses three replies in this order: the pull request, the commit's combined status
    // and the workflow runs. Tests that count requests or polls depend on this number.
    forge
        .reply(200,
               R"({"number":9,"state":"open","head":{"ref":"f","sha":"abc"},"base":{"ref":"main"},"mergeable":true})")
        .reply(
            200,
            R"({"state":"pending","sha":"abc","total_count":1,"statuses":[{"id":1,"status":"pending","context":"ci"}]})")
        .reply(200, R"({"workflow_runs":[],"total_count":0})");
  }
}

// The end of input: every call received is still answered, and a wait ends
// with what it has, as at its deadline.
TEST(McpCalls, EndOfInputAnswersWhatWasAsked) {
  Session s;
  auto& forge = s.f.network();
  // Two polls are scripted because the end of input may arrive when the wait is already pausing,
  // and it may then poll once more.
  scriptPendingPolls(forge, 2);
  s.initialized({});
  // With an hour to wait and ten minutes between polls, the call could not end by itself during
  // the test; only the end of input can make it return.
  s.server->handleLine(callLine(2, "pr_wait", R"({"number":9,"timeout":"1h","interval":"10m"})"));
  while (forge.requestCount() < 3) std::this_thread::sleep_for(1ms);
  const auto start = Clock::now();
  // The drain time is the first argument. True means that the calls ended; the five-second check
  // below shows that they did so well before the ten seconds ran out.
  EXPECT_TRUE(s.server->finish(10s, mcp::kShutdownGrace));
  EXPECT_LT(Clock::now() - start, 5s);
  // The end of input came after the first poll's requests: the wait ends
  // there, or after one more poll if it was already in its pause.
  const bool afterOne = s.out->text.find(R"(\"wait_result\":\"timed_out\",\"polls\":1})") != std::string::npos;
  const bool afterTwo = s.out->text.find(R"(\"wait_result\":\"timed_out\",\"polls\":2})") != std::string::npos;
  EXPECT_TRUE(afterOne || afterTwo) << s.out->text;
  EXPECT_NE(s.out->text.find(R"(\"timed_out\":true,\"no_ci\":false,)"), std::string::npos) << s.out->text;
}

// What is still running when the drain ends is cancelled and sends nothing.
TEST(McpCalls, EndOfInputCancelsWhatOutlastsTheDrain) {
  BlockingRemote remote;
  Session s;
  remote.install(s.f);
  s.initialized({});
  s.server->handleLine(callLine(2, "context", "{}"));
  s.server->handleLine(callLine(3, "context", "{}"));
  // Both calls must be inside the query, or the test would not cover running calls. The blocking
  // flag is never cleared, so they can leave only through their contexts.
  remote.waitForStarts(2);
  const auto start = Clock::now();
  // The drain of 50 ms passes with both calls still blocked, after which they are cancelled. The
  // result is still true, as they stop within the grace period.
  EXPECT_TRUE(s.server->finish(50ms, mcp::kShutdownGrace));
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(s.out->text, "");
}

TEST(McpCalls, ReportsEachPollAsProgress) {
  Session s;
  TimePoint clock{};
  // Time moves only when the code under test sleeps, so the number of polls that fit into the
  // timeout is fixed and the test takes no real time.
  s.f.deps.now = [&] { return clock; };
  s.f.deps.sleep = [&](const Context&, Duration d) -> Status {
    clock += d;
    return ok();
  };
  auto& forge = s.f.network();
  // Three polls fit into the 31 seconds of this clock, so three sets of replies are scripted.
  scriptPendingPolls(forge, 3);
  auto progress = [](int n) {
    return R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progressToken":"tok","progress":)" +
           std::to_string(n) + R"(,"message":"CI poll )" + std::to_string(n) + "\"}}\n";
  };
  const std::string answer = s.initialized(
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"pr_wait","arguments":{"number":"9","timeout":"31s"},"_meta":{"progressToken":"tok"}}})"});
  ASSERT_TRUE(answer.starts_with(progress(1) + progress(2) + progress(3) + R"({"jsonrpc":"2.0","id":7,"result":)"))
      << answer;
  EXPECT_NE(answer.find(R"(\"wait_result\":\"timed_out\",\"polls\":3})"), std::string::npos) << answer;
  // Three progress messages and the answer: no poll is reported twice and nothing follows the
  // result.
  EXPECT_EQ(std::ranges::count(answer, '\n'), 4);

  // Without a token no progress is sent.
  scriptPendingPolls(forge, 3);
  const std::string quiet = s.exchange({callLine(8, "pr_wait", R"({"number":"9","timeout":"31s"})")});
  EXPECT_TRUE(quiet.starts_with(R"({"jsonrpc":"2.0","id":8,"result":)")) << quiet;
  EXPECT_EQ(std::ranges::count(quiet, '\n'), 1);
}

// The text block of a call's answer, and its structured content encoded again.
std::pair<std::string, std::string> resultForms(const std::string& answer) {
  auto message = json::parse(answer, json::ParseMode::FirstValue);
  EXPECT_TRUE(message) << answer.substr(0, 200);
  if (!message) return {};
  const json::Value* result = json::member(&*message, "result");
  // Taken from the parsed message, so one level of escaping is gone and the text is the document
  // as the command produced it. It can then be compared byte for byte with the structured form.
  const std::string text = json::member(&json::member(result, "content")->items[0], "text")->text;
  return {text, json::encodeCompact(*json::member(result, "structuredContent"))};
}

// Every result fits its budget, escapes counted, and both forms carry the
// same document: a success has its longest texts cut, keeping their start;
// a failure keeps the start of its error text and says how much went.
TEST(McpCalls, ResultsFitTheirBudget) {
  // A case names the budget, the call and the fakes, then the start and end the document must
  // have. The middle is not compared because it consists of long runs of one character.
  struct Case {
    std::string name;
    std::size_t budget;
    std::string tool;
    std::string arguments;
    std::function<void(FakeDeps&)> setup;
    bool fails;
    std::string start;
    std::string end;
  };
  auto remote = [](std::string url) {
    // Both closures capture the string by value: they run long after this helper has returned,
    // when a reference to its parameter would dangle.
    return [url](FakeDeps& f) {
      f.deps.getRemoteURL = [url](const Context&, const std::string&) -> Result<std::string> { return url; };
    };
  };
  auto failingRemote = [](std::string error) {
    return [error](FakeDeps& f) {
      f.deps.getRemoteURL = [error](const Context&, const std::string&) -> Result<std::string> { return fail(error); };
    };
  };
  // An issue whose body and dozen comments hold 5,000 control characters each.
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    // The pieces are six-character escapes in JSON text. Each is parsed into a single byte and
    // takes six characters again when written, so 5,000 of them cost 30,000 characters of budget.
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  auto controlIssue = [&](FakeDeps& f) {
    std::string comments;
    for (int i = 1; i <= 12; ++i) {
      comments += std::string(i > 1 ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"body":")" +
                  repeat("\\u0002", 5000) + "\"}";
    }
    f.network()
        .reply(200, R"({"id":1,"number":7,"title":"t","body":")" + repeat("\\u0001", 5000) + R"(","state":"open"})")
        .reply(200, "[" + comments + "]");
  };
  // In the small issue case, 256 and 268 bytes of text are kept, which cost 3,144 of the 4,096
  // characters once escaped; the rest goes to the other fields and the note. In the error cases
  // the text has 200,012 characters, so cutting 192,088 keeps 7,924 and cutting 195,992 keeps
  // 4,020.
  const Case cases[] = {
      {"a success over the default budget", kDefaultResultBudget, "context", "{}",
       remote("https://" + std::string(mcp::kMaxMessageBytes / 2, 'x') + ".example/owner/repo.git"), false,
       R"({"ok":true,"server":"xxxxxxxx)",
       R"(xxx","owner":"owner","repository":"repo","source":"git_remote","remote":"origin",)"
       R"("result_cut":{"budget_characters":40000,"note":"cut to fit the budget: server keeps its first 39301 of )"
       R"(5210120 bytes"}})"},
      {"texts that escaping makes six times longer", 4096, "issue_show", R"({"number":7})", controlIssue, false,
       R"({"ok":true,"server":"forge.example","owner":"owner","repository":"repo","source":"git_remote",)"
       R"("remote":"origin","issue":{"id":1,"number":7,"title":"t","body":"\u0001\u0001)",
       R"("result_cut":{"budget_characters":4096,"note":"shown: comments 0 to 0 of the 12 in this result (start )"
       R"(counts from 0); the rest did not fit: call again with the arguments in next; cut to fit the budget: )"
       R"(issue.body keeps its first 256 of 5000 bytes; comments[0].body keeps its first 268 of 5000 bytes")"
       R"(,"next":{"start":1}}})"},
      {"a long error", kDefaultResultBudget, "context", "{}", failingRemote("git failed: " + std::string(200000, 'e')),
       true, R"({"ok":false,"error":"git failed: eeee)", R"(eee [cut: the last 192088 of 200012 characters]"})"},
      {"a long error under a small budget", 4096, "context", "{}",
       failingRemote("git failed: " + std::string(200000, 'e')), true, R"({"ok":false,"error":"git failed: eeee)",
       R"(eee [cut: the last 195992 of 200012 characters]"})"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    c.setup(f);
    auto out = std::make_shared<StringWriter>();
    {
      mcp::Server server(f.deps, out, {.resultBudget = c.budget});
      server.handleLine(kInitialize);
      server.handleLine(callLine(2, c.tool, c.arguments));
      server.waitIdle();
    }
    const auto [text, structured] = resultForms(split(out->text, "\n")[1]);
    EXPECT_EQ(text, structured) << c.name;
    // A failure has a tighter bound of its own, but a smaller budget set for the server still
    // wins, hence the minimum of the two.
    EXPECT_LE(characterCount(text), c.fails ? std::min(kErrorBudget, c.budget) : c.budget) << c.name;
    EXPECT_TRUE(text.starts_with(c.start)) << c.name << ": " << text.substr(0, 300);
    EXPECT_TRUE(text.ends_with(c.end)) << c.name << ": " << text.substr(text.size() > 500 ? text.size() - 500 : 0);
  }
}

TEST(McpStdio, ServesLinesUntilTheEndOfInput) {
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  // The two ends are owned here from the start, so they are closed even if a later check leaves
  // the test.
  Fd readEnd(in[0]), writeEnd(in[1]);
  FakeDeps f;
  auto out = std::make_shared<StringWriter>();
  // The input covers a CRLF ending, an empty line, a line ten blanks and an x beyond the limit,
  // and a last request without a line feed. The long line must cost one error and leave the
  // following ping readable.
  const std::string input = kInitialize + "\r\n\n" + std::string(mcp::kMaxLineBytes + 10, ' ') + "x\n" +
                            R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + "\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
  // A pipe holds far less than this input, so the writing has to run beside serveStdio; on a
  // single thread the write would block for good.
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < input.size()) {
      auto n = ::write(writeEnd.get(), input.data() + at, std::min<std::size_t>(input.size() - at, 100000));
      ASSERT_GT(n, 0);
      // write may accept fewer bytes than asked, so the position moves by what was really taken.
      at += static_cast<std::size_t>(n);
    }
    // Closing the write end is what makes the reader see the end of input; otherwise serveStdio
    // would go on waiting for another line.
    writeEnd.reset();
  });
  EXPECT_TRUE(mcp::serveStdio(readEnd.get(), f.deps, out));
  // Joined before the test ends, since destroying a running std::thread terminates the process;
  // the thread also uses input and writeEnd by reference.
  writer.join();
  EXPECT_EQ(
      out->text,
      kInitialized + "\n" +
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"invalid request: message longer than 16777216 bytes"}})"
          "\n"
          R"({"jsonrpc":"2.0","id":1,"result":{}})"
          "\n"
          R"({"jsonrpc":"2.0","id":2,"result":{}})"
          "\n");
}

}  // namespace
}  // namespace vorn
