#include "git/git.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/process.hpp"
#include "git/remote.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::runVorn;
using testkit::ScopedChdir;
using testkit::ScopedEnv;
using testkit::TempDir;

TEST(RemoteURL, DerivesServerOwnerAndRepository) {
  struct Case {
    std::string url;
    std::string expected;  // "server owner repository" or the error
  };
  const Case cases[] = {
      {"https://host/owner/repo.git", "host owner repo"},
      {"https://host:3000/owner/repo", "host:3000 owner repo"},
      {"https://user@host/owner/repo.git", "host owner repo"},
      {"https://user:secret@host/owner/repo.git", "host owner repo"},
      {"http://host/owner/repo", "host owner repo"},
      {"ssh://git@host:2222/owner/repo.git", "host:2222 owner repo"},
      {"git://host/owner/repo.git", "host owner repo"},
      {"git@host:owner/repo.git", "host owner repo"},
      {"host:owner/repo", "host owner repo"},
      {"git@host:/owner/repo.git", "host owner repo"},
      // An scp-like host must be a host name as it stands: "b@host" would
      // make every endpoint URL go to host with user information b.
      {"a@b@host:owner/repo", R"(unsupported git remote URL "a@b@host:owner/repo")"},
      {"git@ho st:owner/repo", R"(unsupported git remote URL "git@ho st:owner/repo")"},
      {"git@host\\x:owner/repo", R"(unsupported git remote URL "git@host\\x:owner/repo")"},
      {"git@ host :owner/repo", "host owner repo"},
      {"git@h\xc3\xa9st:\xffwner/r\xe2\x82\xac.git", "h\xc3\xa9st \xffwner r\xe2\x82\xac"},
      {"git@host:owner/repo\nx", R"(unsupported git remote URL "git@host:owner/repo\nx")"},
      {"https://host/owner/repo/", "host owner repo"},
      {"https://host/owner/repo.git.git", "host owner repo.git"},
      {"https://host/owner/repo.GIT", "host owner repo.GIT"},
      {"https://host/own%20er/repo", "host own er repo"},
      {"https://host/owner/re%2Fpo", R"(unsupported git remote URL "https://host/owner/re%2Fpo")"},
      {"https://host/owner/repo?x=1#frag", "host owner repo"},
      {"  https://host/owner/repo.git\n", "host owner repo"},
      {"//host/owner/repo", "host owner repo"},
      {"https://[::1]:3000/owner/repo", "[::1]:3000 owner repo"},
      {"git@host:2222/owner/repo.git", R"(unsupported git remote URL "git@host:2222/owner/repo.git")"},
      {"https://host/group/sub/repo.git", R"(unsupported git remote URL "https://host/group/sub/repo.git")"},
      {"https://host/owner", R"(unsupported git remote URL "https://host/owner")"},
      {"https://host/owner//repo", R"(unsupported git remote URL "https://host/owner//repo")"},
      {"/srv/git/repo.git", R"(unsupported git remote URL "/srv/git/repo.git")"},
      {"file:///srv/git/owner/repo.git", R"(unsupported git remote URL "file:///srv/git/owner/repo.git")"},
      {"https://host:abc/owner/repo", R"(unsupported git remote URL "https://host:abc/owner/repo")"},
      // White space inside the authority, even where trimming would remove it.
      {"https://host\u2002/owner/repo", R"(unsupported git remote URL "https://host\u2002/owner/repo")"},
      {"https://%C2%A0host/owner/repo", R"(unsupported git remote URL "https://%C2%A0host/owner/repo")"},
      {"https://ho st/owner/repo", R"(unsupported git remote URL "https://ho st/owner/repo")"},
      {"https://host/owner/re%zzpo", R"(unsupported git remote URL "https://host/owner/re%zzpo")"},
      {"owner/repo", R"(unsupported git remote URL "owner/repo")"},
      // A password never appears in a message.
      {"https://user:hunter2pw@host/owner", R"(unsupported git remote URL "https://user:***@host/owner")"},
      {"https://user:hunter2pw@ho st/owner/repo", R"(unsupported git remote URL "https://user:***@ho st/owner/repo")"},
      {"user:hunter2pw@ho st:owner/repo", R"(unsupported git remote URL "user:***@ho st:owner/repo")"},
      {"   ", "git remote URL is empty"},
      {"", "git remote URL is empty"},
  };
  for (const auto& c : cases) {
    auto r = parseRemoteURL(c.url);
    std::string got = r ? r->server + " " + r->owner + " " + r->repository : r.error().message;
    EXPECT_EQ(got, c.expected) << c.url;
  }
}

TEST(RemoteURL, RecognisesSCPLikeRemotes) {
  EXPECT_TRUE(isSCPRemoteURL("git@host:owner/repo"));
  EXPECT_TRUE(isSCPRemoteURL("host:3000"));
  EXPECT_FALSE(isSCPRemoteURL("https://host:3000/x"));
  EXPECT_FALSE(isSCPRemoteURL("host"));
  EXPECT_FALSE(isSCPRemoteURL("host:"));
  EXPECT_EQ(scpRemoteHost("user@host:owner/repo"), "host");
}

TEST(ContextCommand, PrintsTheRepositoryContext) {
  FakeDeps f("git@forge.example:me/tool.git\n");
  auto r = runVorn(f, {"context", "ignored", "args"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, R"({
  "ok": true,
  "server": "forge.example",
  "owner": "me",
  "repository": "tool",
  "source": "git_remote",
  "remote": "origin"
}
)");
  FakeDeps bad("https://host/a/b/<c>");
  EXPECT_EQ(runVorn(bad, {"context"}).output,
            failureDoc(R"(unsupported git remote URL \"https://host/a/b/\u003cc\u003e\")"));

  FakeDeps noGit;
  noGit.deps.getRemoteURL = [](const Context&, const std::string& name) -> Result<std::string> {
    return fail("get git remote \"" + name + "\": error: No such remote '" + name + "'");
  };
  EXPECT_EQ(runVorn(noGit, {"context"}).output,
            failureDoc(R"(get git remote \"origin\": error: No such remote 'origin')"));
}

// The context a remote text gives: the whole document. Dot segments are an
// owner or repository like any other (the request goes to exactly that path);
// an authority that RFC 3986 does not allow is no URL, so the remote is
// refused rather than read as another host, port or path.
TEST(ContextCommand, ReadsTheAuthorityStrictlyAndKeepsDotSegments) {
  auto context = [](const std::string& server, const std::string& owner, const std::string& repository) {
    return "{\n  \"ok\": true,\n  \"server\": \"" + server + "\",\n  \"owner\": \"" + owner +
           "\",\n  \"repository\": \"" + repository +
           "\",\n  \"source\": \"git_remote\",\n  \"remote\": \"origin\"\n}\n";
  };
  auto unsupported = [](const std::string& escapedText) {
    return failureDoc("unsupported git remote URL \\\"" + escapedText + "\\\"");
  };
  struct Case {
    std::string remote;
    std::string doc;
  };
  const Case cases[] = {
      // dot segments, raw or escaped
      {"https://host/../widgets", context("host", "..", "widgets")},
      {"https://host/%2E%2E/x", context("host", "..", "x")},
      {"https://host/%2e/%2E%2E.git", context("host", ".", "..")},
      {"https://host/./x.git", context("host", ".", "x")},
      // escapes in the host: only for non-ASCII bytes, and the name UTF-8
      {"https://127.0.0.1%3A57391%2Fapi%2Fv1%2Fx/o/r", unsupported("https://127.0.0.1%3A57391%2Fapi%2Fv1%2Fx/o/r")},
      {"https://ex%61mple.com/o/r", unsupported("https://ex%61mple.com/o/r")},
      {"https://ho%00st/o/r", unsupported("https://ho%00st/o/r")},
      {"https://ho%2fst/o/r", unsupported("https://ho%2fst/o/r")},
      {"https://b%C3%BCcher.example/o/r", context("b\xc3\xbc"
                                                  "cher.example",
                                                  "o", "r")},
      {"https://b\xc3\xbc"
       "cher.example/o/r",
       context("b\xc3\xbc"
               "cher.example",
               "o", "r")},
      {"https://b%FCcher.example/o/r", unsupported("https://b%FCcher.example/o/r")},
      {"https://b\xfc"
       "cher.example/o/r",
       unsupported("https://b\\\\xfccher.example/o/r")},
      {"https://ho\xc2\x85st/o/r", unsupported("https://ho\\\\u0085st/o/r")},
      {"https://ho<st/o/r", unsupported("https://ho\\u003cst/o/r")},
      {"https://ho\"st/o/r", unsupported("https://ho\\\\\\\"st/o/r")},
      {"https://[::1%25eth0]:3000/o/r", context("[::1%25eth0]:3000", "o", "r")},
      {"https://[::1%eth0]/o/r", unsupported("https://[::1%eth0]/o/r")},
      {"https://[::1%25%41]/o/r", unsupported("https://[::1%25%41]/o/r")},
      {"https://[v1.x]/o/r", unsupported("https://[v1.x]/o/r")},
      {"https://[::1]x/o/r", unsupported("https://[::1]x/o/r")},
      // escaped and doubled ports
      {"https://host%3A3000/o/r", unsupported("https://host%3A3000/o/r")},
      {"https://host:%33000/o/r", unsupported("https://host:%33000/o/r")},
      {"https://host:3000:4000/o/r", unsupported("https://host:3000:4000/o/r")},
      // NUL, raw or escaped; an escaped one in the path is an owner's byte
      {std::string("https://ho\0st/o/r", 17), unsupported("https://ho\\\\x00st/o/r")},
      {"https://host%00/o/r", unsupported("https://host%00/o/r")},
      {"https://host/o%00/r", context("host", "o\\u0000", "r")},
      // user information: its own characters only, and one "@"
      {"https://forge.example\\@host/o/r", unsupported("https://forge.example\\\\\\\\@host/o/r")},
      {"https://a b@host/o/r", unsupported("https://a b@host/o/r")},
      {"https://user@forge.example@host/o/r", unsupported("https://user@forge.example@host/o/r")},
      {"https://us%40er:p%3Ass@host/o/r", context("host", "o", "r")},
      {"https://us%zzer@host/o/r", unsupported("https://us%zzer@host/o/r")},
      {"https://\xc3\xbc"
       "ser@host/o/r",
       context("host", "o", "r")},
      // an scp-like remote is no URL, but its host must still be a host name
      // as written: no escapes
      {"git@ho%00st:o/r", unsupported("git@ho%00st:o/r")},
  };
  for (const auto& c : cases) {
    FakeDeps f(c.remote);
    EXPECT_EQ(runVorn(f, {"context"}).output, c.doc) << c.remote;
  }
}

// Runs git in a fresh repository for the queries' tests.
class GitRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    chdir_ = std::make_unique<ScopedChdir>(dir_.path());
    git("init -q -b feature");
  }
  void git(const std::string& args) {
    std::string cmd = "git -c user.name=t -c user.email=t@e " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
  Context ctx_ = Context::background();
};

TEST_F(GitRepo, AnswersTheThreeQueries) {
  auto missing = gitRemoteURL(ctx_, "origin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "get git remote \"origin\": error: No such remote 'origin'");

  git("remote add origin git@host:owner/repo.git");
  EXPECT_EQ(gitRemoteURL(ctx_, "origin").value(), "git@host:owner/repo.git");
  EXPECT_EQ(gitCurrentBranch(ctx_).value(), "feature");
  EXPECT_EQ(gitDefaultBaseBranch(ctx_, "origin").value(), "main");

  git("commit -q --allow-empty -m one");
  git("update-ref refs/remotes/origin/develop HEAD");
  git("symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/develop");
  EXPECT_EQ(gitDefaultBaseBranch(ctx_, "origin").value(), "develop");

  git("checkout -q --detach");
  auto detached = gitCurrentBranch(ctx_);
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().message, "current git branch is empty; use --head");
}

TEST_F(GitRepo, RemoteWithoutURLAndGitFailures) {
  git("config remote.origin.url ''");
  auto empty = gitRemoteURL(ctx_, "origin");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "git remote \"origin\" has no URL");
}

TEST(Process, NeverRunsGitFromTheWorkingDirectory) {
  TempDir dir;
  std::string marker = dir / "ran";
  std::string fake = dir.write("git", "#!/bin/sh\ntouch " + marker + "\necho fake\n");
  ::chmod(fake.c_str(), 0755);
  ScopedChdir in(dir.path());
  {
    ScopedEnv path("PATH", ":.:bin");
    EXPECT_EQ(lookPath("git"), std::nullopt);
    auto r = gitRemoteURL(Context::background(), "origin");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, R"(get git remote "origin": exec: "git": executable file not found in $PATH)");
  }
  {
    std::string abs = ".:" + dir.path();
    ScopedEnv path("PATH", abs.c_str());
    EXPECT_EQ(lookPath("git"), fake);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, CapturesBothStreamsAndKillsAtTheDeadline) {
  auto r = runProcess(Context::background(), "sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "out\nerr\n");
  EXPECT_EQ(r.failure, "exit status 3");

  auto ctx = Context::background().withTimeout(std::chrono::milliseconds(100));
  auto start = Clock::now();
  auto slow = runProcess(ctx, "sh", {"-c", "echo started; sleep 10"});
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(slow.ok);
  EXPECT_EQ(slow.output, "started\n");
  EXPECT_EQ(slow.failure, "context deadline exceeded");

  auto stdinClosed = runProcess(Context::background(), "cat", {});
  EXPECT_TRUE(stdinClosed.ok);
  EXPECT_EQ(stdinClosed.output, "");
}

// A git that did not exit is reported by why it ended, never by what it
// printed before: the URL it printed is no complaint.
TEST(Process, AGitThatDidNotExitIsReportedByWhyItEnded) {
  TempDir dir;
  const std::string sleep = lookPath("sleep").value();
  struct Case {
    std::string label;
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"terminated after the URL", "echo https://host/o/r.git\nkill -TERM $$",
       R"(get git remote "origin": signal: terminated)"},
      {"crashed after the URL", "echo https://host/o/r.git\nkill -SEGV $$",
       R"(get git remote "origin": signal: segmentation fault)"},
      {"killed in silence", "kill -KILL $$", R"(get git remote "origin": signal: killed)"},
      {"at the deadline", "echo https://host/o/r.git\nexec " + sleep + " 10",
       R"(get git remote "origin": context deadline exceeded)"},
      // A git that exits says why in what it printed.
      {"exit status", "echo \"error: No such remote 'origin'\"\nexit 2",
       R"(get git remote "origin": error: No such remote 'origin')"},
  };
  std::string fake = dir / "git";
  ScopedEnv path("PATH", dir.path().c_str());
  for (const auto& c : cases) {
    dir.write("git", "#!/bin/sh\n" + c.script + "\n");
    ::chmod(fake.c_str(), 0755);
    auto r = gitRemoteURL(Context::background().withTimeout(std::chrono::milliseconds(500)), "origin");
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.error) << c.label;
  }
}

// A child that writes without end is stopped at the output bound, and the
// query fails with a short text, not with what it wrote.
TEST(Process, StopsAChildWhoseOutputHasNoEnd) {
  auto endless = runProcess(Context::background(), "yes", {});
  EXPECT_FALSE(endless.ok);
  EXPECT_EQ(endless.output, "");
  EXPECT_EQ(endless.failure, "output larger than 8 MiB");

  auto justUnder = runProcess(Context::background(), "head", {"-c", std::to_string((8 << 20) - 1), "/dev/zero"});
  EXPECT_TRUE(justUnder.ok) << justUnder.failure;
  EXPECT_EQ(justUnder.output.size(), (8u << 20) - 1);

  TempDir dir;
  std::string fake = dir.write("git", "#!/bin/sh\nexec " + lookPath("yes").value() + " origin\n");
  ::chmod(fake.c_str(), 0755);
  ScopedEnv path("PATH", dir.path().c_str());
  auto r = gitRemoteURL(Context::background(), "origin");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(get git remote "origin": output larger than 8 MiB)");
}

}  // namespace
}  // namespace vorn
