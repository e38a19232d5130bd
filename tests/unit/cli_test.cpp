/*
 * Tests the command line parser on its own and then the program's real command tree. For the
 * parser, a small tree of recording handlers turns each run into one line of text that names the
 * handler, its arguments and its flags. The real tree is run with fake dependencies, and its
 * printed JSON and exit status are compared. The last tests cover an output stream that fails and
 * one that is absent.
 */
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "core/text.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::runVorn;

// A tree shaped like the program's (root with a version, a group, leaves
// with string and boolean flags) whose leaves print what the parser gave them.
struct Recorder {
  std::string seen;
  cli::Command root;

  Recorder() {
    // Builds a handler for one command. The name is captured by value because the handler outlives
    // this constructor call.
    auto record = [this](const std::string& name) {
      return [this, name](const Context&, const cli::Invocation& inv) -> Status {
        seen = name + " args=[" + join(inv.args(), "|") + "]";
        // Flags are listed in this fixed order whatever the order on the command line, and just
        // those that were given. The default "merge" of --method therefore stays out of the
        // expected texts when the flag is absent.
        for (const char* flag : {"method", "title", "dry-run", "body"}) {
          if (inv.isSet(flag)) seen += std::string(" ") + flag + "=" + inv.string(flag);
        }
        return ok();
      };
    };
    using cli::FlagType;
    // merge has no --title and create has no --method, which lets the cases check that a flag is
    // known only to the command that declares it.
    cli::Command merge{
        "merge", {{"method", FlagType::String, "merge"}, {"dry-run", FlagType::Bool}}, {}, record("merge")};
    cli::Command create{"create",
                        {{"title", FlagType::String}, {"body", FlagType::String}, {"dry-run", FlagType::Bool}},
                        {},
                        record("create")};
    cli::Command pr{"pr", {}, {merge, create}, record("pr")};
    // Has to be set before pr goes into root: the tree holds its own copy, as this local is gone
    // once the constructor returns.
    pr.onUnknownCommand = record("pr-unknown");
    root = cli::Command{"vorn", {}, {pr}, record("root")};
    root.onUnknownCommand = record("root-unknown");
    // Root alone handles its usage errors. Those of pr and the leaves come back from cli::run as
    // failures, so `--help` gives "root-usage ..." while `pr -v` gives "error: ...".
    root.onUsageError = [this](const Context&, const Error& e) -> Status {
      seen = "root-usage " + e.message;
      return ok();
    };
    root.version = "9.9.9";
  }

  // What ran, or the usage error that came back ("error: ...").
  std::string run(std::vector<std::string> args, std::string* printed = nullptr) {
    // Cleared so that a run in which no handler is called returns an empty string and not the text
    // of the run before.
    seen.clear();
    StringWriter out;
    auto s = cli::run(root, Context::background(), args, out);
    // Copied ahead of the error return, so a caller sees what was printed even when the run
    // failed.
    if (printed) *printed = out.text;
    if (!s) return "error: " + s.error().message;
    return seen;
  }
};

// Arguments and flags may be mixed, and the last value of a repeated flag wins. A string flag
// takes the next word whatever it looks like, even "--dry-run", but a boolean takes a value only
// after "=", so "--dry-run false" leaves "false" as an argument. A negative number such as "-3" is
// an argument and ends flag reading, as "--" does. Outer spaces are trimmed from " 12 " but kept
// after "--", and a word of white space alone stays as it is.
TEST(CommandLine, ReadsArgumentsLevelByLevel) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "root args=[]"},
      {{"pr", "merge", "12", "--method", "squash"}, "merge args=[12] method=squash"},
      {{"pr", "merge", "--method", "squash", "12"}, "merge args=[12] method=squash"},
      {{"pr", "merge", "-method=rebase", "12"}, "merge args=[12] method=rebase"},
      {{"pr", "merge", "12", "--method", "a", "--method", "b"}, "merge args=[12] method=b"},
      {{"pr", "merge", "12", "--method"}, "error: flag needs an argument: --method"},
      {{"pr", "merge", "12", "-method"}, "error: flag needs an argument: -method"},
      {{"pr", "merge", "--method", "--dry-run"}, "merge args=[] method=--dry-run"},
      {{"pr", "merge", "--method", "-5", "12"}, "merge args=[12] method=-5"},
      {{"pr", "merge", "--method="}, "merge args=[] method="},
      {{"pr", "merge", "12", "--dry-run", "false"}, "merge args=[12|false] dry-run=true"},
      {{"pr", "merge", "12", "--dry-run=false"}, "merge args=[12] dry-run=false"},
      {{"pr", "merge", "12", "--dry-run=T", "--dry-run=0"}, "merge args=[12] dry-run=false"},
      {{"pr", "merge", "12", "--dry-run=maybe"}, "error: invalid value \"maybe\" for flag -dry-run: parse error"},
      {{"pr", "merge", "--", "-3", "--dry-run"}, "merge args=[-3|--dry-run]"},
      {{"pr", "merge", " -- ", "x"}, "merge args=[x]"},
      {{"pr", "merge", "-3", "--dry-run"}, "merge args=[-3|--dry-run]"},
      {{"pr", "merge", " 12 ", "\t"}, "merge args=[12|\t]"},
      {{"pr", "merge", "--", " 12 "}, "merge args=[ 12 ]"},
      {{"pr", "merge", "--help"}, "error: flag provided but not defined: -help"},
      {{"pr", "merge", "-h"}, "error: flag provided but not defined: -h"},
      {{"pr", "merge", "--titl=x"}, "error: flag provided but not defined: -titl"},
      {{"pr", "merge", "--title", "x"}, "error: flag provided but not defined: -title"},
      {{"pr", "-v"}, "error: flag provided but not defined: -v"},
      {{"pr"}, "pr args=[]"},
      {{"pr", "frobnicate", "x"}, "pr-unknown args=[frobnicate|x]"},
      {{"pr", "Merge"}, "pr-unknown args=[Merge]"},
      {{"help"}, "root-unknown args=[help]"},
      {{"--help"}, "root-usage flag provided but not defined: -help"},
      {{"--version=maybe"}, "root-usage invalid value \"maybe\" for flag -version: parse error"},
      {{"--version=false", "pr"}, "pr args=[]"},
      {{"pr", "create", "--title", "T", "--body", ""}, "create args=[] title=T body="},
      {{"pr", "create", "-body", "x", "--body", "y"}, "create args=[] body=y"},
      {{"--", "pr", "create"}, "create args=[]"},
      {{"x", "pr", "create"}, "root-unknown args=[x|pr|create]"},
  };
  Recorder r;
  for (const auto& c : cases) {
    EXPECT_EQ(r.run(c.args), c.expected) << join(c.args, " ");
  }
}

TEST(CommandLine, VersionOnlyBeforeTheFirstCommandName) {
  Recorder r;
  std::string printed;
  // The empty result shows that merge did not run: the version flag ends the run before the
  // command names are followed.
  EXPECT_EQ(r.run({"-v", "pr", "merge"}, &printed), "");
  EXPECT_EQ(printed, "vorn version 9.9.9\n");
  EXPECT_EQ(r.run({"--version"}, &printed), "");
  EXPECT_EQ(printed, "vorn version 9.9.9\n");
  EXPECT_EQ(r.run({"pr", "merge", "--version"}, &printed), "error: flag provided but not defined: -version");
  EXPECT_EQ(printed, "");
}

// The status depends on where the failure is answered. Root and the groups print a failure
// document for a missing or unknown command and still exit with 0, as root does for its own bad
// flags. A usage error in a group or leaf exits with 1: `--help` alone gives 0, `issue ls --help`
// gives 1.
TEST(CommandTree, RootAndGroupsAnswerWithEnvelopes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{}, 0, failureDoc("command required")},
      {{"help"}, 0, failureDoc(R"(unknown command \"help\")")},
      {{"--help"}, 0, failureDoc("flag provided but not defined: -help")},
      {{"-h"}, 0, failureDoc("flag provided but not defined: -h")},
      {{"--version"}, 0, "vorn version 1.0.5\n"},
      {{"-v", "pr", "ls"}, 0, "vorn version 1.0.5\n"},
      {{"-version=true"}, 0, "vorn version 1.0.5\n"},
      {{"pr", "-v"}, 1, failureDoc("flag provided but not defined: -v")},
      {{"auth"}, 0, failureDoc("auth subcommand required")},
      {{"auth", "login"}, 0, failureDoc(R"(unknown auth command \"login\")")},
      {{"issue"}, 0, failureDoc("issue subcommand required")},
      {{"issue", "rm"}, 0, failureDoc(R"(unknown issue command \"rm\")")},
      {{"pr"}, 0, failureDoc("pr subcommand required")},
      {{"pr", "frobnicate"}, 0, failureDoc(R"(unknown pr command \"frobnicate\")")},
      {{"pr", "<&>"}, 0, failureDoc(R"(unknown pr command \"\u003c\u0026\u003e\")")},
      {{"issue", "ls", "--help"}, 1, failureDoc("flag provided but not defined: -help")},
      {{"pr", "ls", "-h"}, 1, failureDoc("flag provided but not defined: -h")},
      {{"issue", "ls", "--status", "open"}, 1, failureDoc("flag provided but not defined: -status")},
      {{"pr", "merge", "12", "--method"}, 1, failureDoc("flag needs an argument: --method")},
      {{"pr", "close", "12", "--dry-run=maybe"},
       1,
       failureDoc(R"(invalid value \"maybe\" for flag -dry-run: parse error)")},
      {{"pr", "wait", "--timeout"}, 1, failureDoc("flag needs an argument: --timeout")},
      {{"schema", "nope"}, 0, failureDoc(R"(unknown schema path \"nope\")")},
  };
  FakeDeps f;
  for (const auto& c : cases) {
    auto r = runVorn(f, c.args);
    EXPECT_EQ(r.status, c.status) << join(c.args, " ");
    EXPECT_EQ(r.output, c.output) << join(c.args, " ");
  }
}

TEST(CommandTree, FailedWriteReachesTheEntryPoint) {
  // Counts the attempts and refuses each one, so the test sees both the failure and how often
  // output was tried.
  struct Broken final : Writer {
    int writes = 0;
    Status write(std::string_view) override {
      writes++;
      return fail("write stdout: Broken pipe");
    }
  };
  auto broken = std::make_shared<Broken>();
  FakeDeps f;
  f.deps.stdout = broken;
  // The schema document cannot be written, which makes the status 1. The failure envelope is tried
  // once and fails too, with no further attempt.
  EXPECT_EQ(runEntry({"vorn", "schema"}, f.deps), 1);
  EXPECT_EQ(runEntry({"vorn", "--version"}, f.deps), 1);
  EXPECT_EQ(broken->writes, 4);  // each run: its document, then the entry point's envelope
}

// A null stream drops the output but does not change the outcome: a good command still gives 0 and
// a usage error 1. The fake's own buffer stays empty, so nothing was sent there instead.
TEST(CommandTree, RunsWithoutAnOutputStream) {
  FakeDeps f;
  f.deps.stdout = nullptr;
  EXPECT_EQ(runEntry({"vorn", "schema"}, f.deps), 0);
  EXPECT_EQ(runEntry({"vorn", "pr", "-x"}, f.deps), 1);
  EXPECT_EQ(f.out->text, "");
}

}  // namespace
}  // namespace vorn
