#include <gtest/gtest.h>

#include <sys/stat.h>

#include "git/git.hpp"
#include "git/process.hpp"
#include "git/remote.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testing::failureDoc;
using testing::FakeDeps;
using testing::runVorn;
using testing::ScopedChdir;
using testing::ScopedEnv;
using testing::TempDir;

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
      {"a@b@host:owner/repo", "b@host owner repo"},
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
      {"https://ho st/owner/repo", R"(unsupported git remote URL "https://ho st/owner/repo")"},
      {"https://host/owner/re%zzpo", R"(unsupported git remote URL "https://host/owner/re%zzpo")"},
      {"owner/repo", R"(unsupported git remote URL "owner/repo")"},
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
  EXPECT_EQ(runVorn(bad, {"context"}).output, failureDoc(R"(unsupported git remote URL \"https://host/a/b/\u003cc\u003e\")"));

  FakeDeps noGit;
  noGit.deps.getRemoteURL = [](const Context&, const std::string& name) -> Result<std::string> {
    return fail("get git remote \"" + name + "\": error: No such remote '" + name + "'");
  };
  EXPECT_EQ(runVorn(noGit, {"context"}).output,
            failureDoc(R"(get git remote \"origin\": error: No such remote 'origin')"));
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

}  // namespace
}  // namespace vorn
