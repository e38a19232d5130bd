#include <gtest/gtest.h>

#include "json/write.hpp"
#include "pulls/git_diff.hpp"
#include "pulls/pull_diff.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::getRequest;
using testkit::runVorn;
using testkit::successDoc;

std::string parsed(std::string_view text, diffText whole = diffText::Whole) {
  return json::encodeCompact(parseGitDiff(text, whole));
}

// One diff with a file of every kind git writes.
TEST(GitDiff, ReadsEveryKindOfFile) {
  const std::string diff =
      "diff --git a/src/main.go b/src/main.go\n"
      "index 10b6280..d0b7d6c 100644\n"
      "--- a/src/main.go\n"
      "+++ b/src/main.go\n"
      "@@ -1,5 +1,5 @@ package main\n"
      " package main\n"
      "-\tprintln(1)\n"
      "--- a/looks/like/a/header\n"
      "+\tprintln(2)\n"
      "+}\n"
      "\\ No newline at end of file\n"
      "@@ -20 +20,0 @@\n"
      "-gone\n"
      "diff --git a/docs/new guide.md b/docs/new guide.md\n"
      "new file mode 100644\n"
      "index 0000000..82f618c\n"
      "--- /dev/null\n"
      "+++ b/docs/new guide.md\t\n"
      "@@ -0,0 +1,2 @@\n"
      "+# Guide\n"
      "+\n"
      "diff --git a/old.txt b/old.txt\n"
      "deleted file mode 100644\n"
      "index b023018..0000000\n"
      "--- a/old.txt\n"
      "+++ /dev/null\n"
      "@@ -1 +0,0 @@\n"
      "-bye\n"
      "diff --git a/lib/a.go b/lib/b.go\n"
      "similarity index 100%\n"
      "rename from lib/a.go\n"
      "rename to lib/b.go\n"
      "diff --git a/x.go b/y.go\n"
      "copy from x.go\n"
      "copy to y.go\n"
      "diff --git \"a/caf\\303\\251 \\\"q\\\".txt\" \"b/caf\\303\\251 \\\"q\\\".txt\"\n"
      "index 587be6b..975fbec 100644\n"
      "--- \"a/caf\\303\\251 \\\"q\\\".txt\"\n"
      "+++ \"b/caf\\303\\251 \\\"q\\\".txt\"\n"
      "@@ -1 +1 @@\n"
      "-x\n"
      "+y\n"
      "diff --git a/empty b/empty\n"
      "new file mode 100644\n"
      "index 0000000..e69de29\n"
      "diff --git a/logo.png b/logo.png\n"
      "index bdc955b..8835708 100644\n"
      "Binary files a/logo.png and b/logo.png differ\n"
      "diff --git a/icon.png b/icon.png\n"
      "new file mode 100644\n"
      "index 0000000..8835708\n"
      "GIT binary patch\n"
      "literal 2\n"
      "Jcmb=e00001\n"
      "\n"
      "literal 0\n"
      "HcmV?d00001\n"
      "\n"
      "diff --git a/run.sh b/run.sh\n"
      "old mode 100644\n"
      "new mode 100755\n";
  EXPECT_EQ(parsed(diff),
            "["
            R"({"path":"src/main.go","old_path":"","status":"modified","binary":false,"additions":2,"deletions":3,)"
            R"("patch":"@@ -1,5 +1,5 @@ package main\n package main\n-\tprintln(1)\n--- a/looks/like/a/header\n)"
            R"(+\tprintln(2)\n+}\n\\ No newline at end of file\n@@ -20 +20,0 @@\n-gone\n"},)"
            R"({"path":"docs/new guide.md","old_path":"","status":"added","binary":false,"additions":2,)"
            R"("deletions":0,"patch":"@@ -0,0 +1,2 @@\n+# Guide\n+\n"},)"
            R"({"path":"old.txt","old_path":"","status":"deleted","binary":false,"additions":0,"deletions":1,)"
            R"("patch":"@@ -1 +0,0 @@\n-bye\n"},)"
            R"({"path":"lib/b.go","old_path":"lib/a.go","status":"renamed","binary":false,"additions":0,)"
            R"("deletions":0,"patch":""},)"
            R"({"path":"y.go","old_path":"x.go","status":"copied","binary":false,"additions":0,"deletions":0,)"
            R"("patch":""},)"
            "{\"path\":\"caf\xc3\xa9 \\\"q\\\".txt\",\"old_path\":\"\",\"status\":\"modified\",\"binary\":false,"
            R"("additions":1,"deletions":1,"patch":"@@ -1 +1 @@\n-x\n+y\n"},)"
            R"({"path":"empty","old_path":"","status":"added","binary":false,"additions":0,"deletions":0,)"
            R"("patch":""},)"
            R"({"path":"logo.png","old_path":"","status":"modified","binary":true,"additions":0,"deletions":0,)"
            R"("patch":""},)"
            R"({"path":"icon.png","old_path":"","status":"added","binary":true,"additions":0,"deletions":0,)"
            R"("patch":""},)"
            R"({"path":"run.sh","old_path":"","status":"modified","binary":false,"additions":0,"deletions":0,)"
            R"("patch":""}])");
}

TEST(GitDiff, KeepsOnlyTheFilesACutTextHoldsWhole) {
  const std::string two =
      "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-1\n+2\n"
      "diff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -1,3 +1,3 @@\n-1\n+2\n";
  const std::string first =
      R"([{"path":"a","old_path":"","status":"modified","binary":false,"additions":1,"deletions":1,)"
      R"("patch":"@@ -1 +1 @@\n-1\n+2\n"}])";
  EXPECT_EQ(parsed(two, diffText::Cut), first);
  // A whole text keeps its last file, even one whose hunk ends short of its count.
  const auto whole = parseGitDiff(two, diffText::Whole);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[1].Patch, "@@ -1,3 +1,3 @@\n-1\n+2\n");
  EXPECT_EQ(parsed("", diffText::Cut), "[]");
  EXPECT_EQ(parsed("not a diff\n@@ -1 +1 @@\n-x\n"), "[]");
}

// The document of `pr diff`: every file, the totals, and whether the diff
// went on past what was read.
TEST(PullDiff, PrintsTheFilesAndTheirTotals) {
  FakeDeps f;
  auto& forge = f.network();
  forge.reply(200,
              "diff --git a/a.go b/a.go\nindex 1..2 100644\n--- a/a.go\n+++ b/a.go\n@@ -1,2 +1,2 @@\n-x\n+<y>\n z\n"
              "diff --git a/b.md b/b.md\nnew file mode 100644\n--- /dev/null\n+++ b/b.md\n@@ -0,0 +1 @@\n+hi\n");
  auto r = runVorn(f, {"pr", "diff", "12"});
  EXPECT_EQ(r.output, successDoc(R"(  "files": [
    {
      "path": "a.go",
      "old_path": "",
      "status": "modified",
      "binary": false,
      "additions": 1,
      "deletions": 1,
      "patch": "@@ -1,2 +1,2 @@\n-x\n+\u003cy\u003e\n z\n"
    },
    {
      "path": "b.md",
      "old_path": "",
      "status": "added",
      "binary": false,
      "additions": 1,
      "deletions": 0,
      "patch": "@@ -0,0 +1 @@\n+hi\n"
    }
  ],
  "totals": {
    "files": 2,
    "additions": 2,
    "deletions": 1
  },
  "truncated": false
}
)"));
  EXPECT_EQ(forge.transcript(), getRequest("/pulls/12.diff"));
}

// A diff is read up to 8 MiB: one of 9 MiB keeps the files before the cut;
// one of exactly 8 MiB is whole.
TEST(PullDiff, ReadsAtMostEightMiB) {
  const std::string small = "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-1\n+2\n";
  const auto bigFile = [](std::size_t bytes) {
    std::string text = "diff --git a/big b/big\nnew file mode 100644\n--- /dev/null\n+++ b/big\n";
    const std::string line = "+" + std::string(62, 'x') + "\n";
    const std::size_t lines = (bytes - text.size() - 20) / line.size();
    text += "@@ -0,0 +1," + std::to_string(lines) + " @@\n";
    for (std::size_t i = 0; i < lines; ++i) text += line;
    return text;
  };
  struct Case {
    std::string diff;
    std::string totals;
  };
  std::string exact = small + bigFile(kMaxDiffBytes - small.size());
  exact.resize(kMaxDiffBytes, '\n');
  const Case cases[] = {
      {small + bigFile(9u << 20) + small,
       "  \"totals\": {\n    \"files\": 1,\n    \"additions\": 1,\n    \"deletions\": 1\n  },\n  \"truncated\": "
       "true\n}\n"},
      {exact, "  \"truncated\": false\n}\n"},
  };
  for (const auto& c : cases) {
    FakeDeps f;
    f.network().reply(200, c.diff);
    auto r = runVorn(f, {"pr", "diff", "3"});
    EXPECT_TRUE(r.output.ends_with(c.totals))
        << r.output.substr(r.output.size() - std::min<std::size_t>(300, r.output.size()));
  }
}

TEST(PullDiff, ReportsTheForgesRefusalAndAnEmptyDiff) {
  {
    FakeDeps f;
    f.network().reply(404, R"({"message":"not found"})");
    EXPECT_EQ(runVorn(f, {"pr", "diff", "3"}).output,
              failureDoc(R"(ForgeJo API returned 404 Not Found: {\"message\":\"not found\"})"));
  }
  FakeDeps f;
  f.network().reply(200, "");
  EXPECT_EQ(runVorn(f, {"pr", "diff", "3"}).output, successDoc(R"(  "files": [],
  "totals": {
    "files": 0,
    "additions": 0,
    "deletions": 0
  },
  "truncated": false
}
)"));
}

}  // namespace
}  // namespace vorn
