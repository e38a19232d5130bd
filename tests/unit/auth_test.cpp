/*
 * Exercises the token store and the `auth token` command against real files in temporary
 * directories. Server texts are first turned into the keys that tokens are filed under, and the
 * location of the store is derived from the environment. The store tests then save and look up
 * tokens, and check the exact bytes, file modes, refusals and locking that result. The command
 * tests at the end run the whole path: arguments, stdin, server key, store and the printed JSON.
 * Tables with a result or error column compare whichever of the two came back, so one row shape
 * covers success and failure.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <fstream>

#include "auth/auth_command.hpp"
#include "auth/token_store.hpp"
#include "core/io.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace vorn {
namespace {

using testkit::failureDoc;
using testkit::FakeDeps;
using testkit::runVorn;
using testkit::ScopedEnv;
using testkit::TempDir;

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so a
// result compares directly with values such as 0600. The struct starts zeroed: when stat fails,
// the mode reads as 0 and an expected 0600 does not match.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A file that cannot be read yields a marker text, so a comparison fails with a readable
// difference instead of ending the test.
std::string contentOf(const std::string& path) { return readFile(path).value_or("<unreadable>"); }

// A URL may carry a path, which is dropped, but a bare "host/owner" is refused. After a bare host,
// a colon starts a port only when digits alone follow: "host:3000" keeps its port, while
// "host:3000x" and "host:3000/owner/repo" are read as host and path, giving "host".
TEST(NormalizeServer, DerivesTheServerKey) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"host", "host"},
      {" host ", "host"},
      {"host/", "host"},
      {"host///", "host"},
      {"https://host/", "host"},
      {"https://host:3000/owner/repo", "host:3000"},
      // "host:port" names the port, as the URL does; the token of one port
      // is never looked up for another.
      {"host:3000", "host:3000"},
      {"127.0.0.1:38001/", "127.0.0.1:38001"},
      {"git@forge.example:3000", "forge.example:3000"},
      {"host:3000x", "host"},
      {"host:/3000", "host"},
      {"host:3000/owner/repo", "host"},
      {"ssh://git@host:2222/owner/repo.git", "host:2222"},
      {"git@host:owner/repo.git", "host"},
      {"user@host", "user@host"},
      {"HOST", "HOST"},
      {"https://host/owner/", "host"},
      {"", "server is required"},
      {"   ", "server is required"},
      {"///", "server is required"},
      {"host/owner", R"(unsupported server "host/owner")"},
      {"host/owner/", R"(unsupported server "host/owner")"},
      {"file:///srv/x", R"(unsupported server "file:///srv/x")"},
      {"https://ho st", R"(unsupported server "https://ho st")"},
      // A URL's authority is read as strictly as a remote's: the key is never
      // a host that the escapes or the user information made up.
      {"https://ex%61mple.com/", R"(unsupported server "https://ex%61mple.com")"},
      {"https://127.0.0.1%3A3000", R"(unsupported server "https://127.0.0.1%3A3000")"},
      {"https://host:%33000", R"(unsupported server "https://host:%33000")"},
      {"https://ho%00st", R"(unsupported server "https://ho%00st")"},
      // The remote https://host\u2002/o/r is refused too: no URL names two keys.
      {"https://host\u2002/", R"(unsupported server "https://host\u2002")"},
      {"https://other.example\\@host/", R"(unsupported server "https://other.example\\@host")"},
      {"https://a@b@host/", R"(unsupported server "https://a@b@host")"},
      {"https://b%C3%BCcher.example/",
       "b\xc3\xbc"
       "cher.example"},
      {"https://[::1%25eth0]:3000/", "[::1%25eth0]:3000"},
      {"ex%61mple.com", "ex%61mple.com"},
      // An scp-like text's host must be a host name too.
      {"git@a@b:o/r", R"(unsupported server "git@a@b:o/r")"},
      {"ho%41st:3000", R"(unsupported server "ho%41st:3000")"},
      {"https://user:hunter2pw@ho st/", R"(unsupported server "https://user:***@ho st")"},
  };
  for (const auto& c : cases) {
    auto r = normalizeServer(c.in);
    EXPECT_EQ(r ? *r : r.error().message, c.out) << c.in;
  }
}

// $XDG_CONFIG_HOME wins over $HOME, and an empty variable counts as a missing one. A relative
// $XDG_CONFIG_HOME is an error, with no fall back to $HOME. The directory is cleaned on the way:
// "/x//y/./z/../cfg" becomes "/x/y/cfg" before the store's name is added.
TEST(AuthConfigPath, FollowsTheConfigurationDirectory) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string out;
  };
  const Case cases[] = {
      {nullptr, "/home/u", "/home/u/.config/vorn/auth.json"},
      {"", "/home/u", "/home/u/.config/vorn/auth.json"},
      {"/x//y/./z/../cfg", "/home/u", "/x/y/cfg/vorn/auth.json"},
      {"rel/cfg", "/home/u", "resolve config directory: path in $XDG_CONFIG_HOME is relative"},
      {nullptr, "", "resolve config directory: neither $XDG_CONFIG_HOME nor $HOME are defined"},
      {nullptr, nullptr, "resolve config directory: neither $XDG_CONFIG_HOME nor $HOME are defined"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto r = authConfigPath("");
    EXPECT_EQ(r ? *r : r.error().message, c.out);
  }
  // An explicit path is returned exactly as given, without cleaning. The relative variable set
  // here would be an error if it were consulted, so success shows that the environment plays no
  // part.
  ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(authConfigPath("some//odd/./path.json").value(), "some//odd/./path.json");
}

// The layout is compared byte for byte: entries are sorted by server whatever the order of saving,
// and a second save for a server replaces its token.
TEST(TokenStore, CreatesTheFileWithItsLayoutAndModes) {
  TempDir dir;
  std::string path = dir / "cfg/vorn/auth.json";
  // Neither the file nor its directory exists yet. A lookup then succeeds with an empty token, the
  // same answer as for a server that has no entry.
  EXPECT_EQ(tokenForServer(path, "host").value(), "");
  ASSERT_TRUE(saveAuthToken(path, "b-host", "tok<&>"));
  ASSERT_TRUE(saveAuthToken(path, "a-host", "first"));
  ASSERT_TRUE(saveAuthToken(path, "a-host", "second"));
  EXPECT_EQ(contentOf(path), R"({
  "tokens": {
    "a-host": {
      "token": "second"
    },
    "b-host": {
      "token": "tok\u003c\u0026\u003e"
    }
  }
}
)");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir / "cfg/vorn"), 0700u);
  EXPECT_EQ(tokenForServer(path, "b-host").value(), "tok<&>");
  // Keys are matched with their case, in line with normalizeServer leaving "HOST" as it is.
  EXPECT_EQ(tokenForServer(path, "B-HOST").value(), "");
  // An empty configuration still writes its "tokens" object, and the missing parent directory is
  // created as in the saves above.
  ASSERT_TRUE(saveAuthConfig(dir / "empty/auth.json", authConfig{}));
  EXPECT_EQ(contentOf(dir / "empty/auth.json"), "{\n  \"tokens\": {}\n}\n");
}

// Blank content, including a no-break space, and null load as an empty store. Field names match in
// any case, and unknown fields are ignored. Error offsets count from zero: in the row that ends in
// " x", the x is the 42nd byte and is reported as byte 41. The messages give positions and types
// but no piece of the stored token.
TEST(TokenStore, ReadsWhatItMustAndRefusesTheRest) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string error;  // "" when it loads
  };
  const Case cases[] = {
      {"", ""},
      {"\n", ""},
      {" \t\xc2\xa0\n", ""},
      {"null", ""},
      {R"({"tokens": null})", ""},
      {R"({"TOKENS": {"h": {"Token": "t", "extra": 1}}, "other": [1]})", ""},
      {"[]", "parse auth config: cannot decode array into object"},
      {R"({"tokens": []})", "parse auth config: cannot decode array into object field \"tokens\""},
      {R"({"tokens": {"h": {"token": 5}}})", "parse auth config: cannot decode number into string field \"token\""},
      {R"({"tokens": {"h": {"token": "SECRET-1"}}} x)", "parse auth config: invalid JSON syntax at byte 41"},
      {R"({"tokens": {"h": {"token": "SECRET-1)", "parse auth config: unexpected end of JSON input"},
      {"{\"tokens\": {\"h\": {\"token\": SECRET-1}}}", "parse auth config: invalid JSON syntax at byte 27"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("auth.json", c.content);
    auto loaded = loadAuthConfig(path);
    EXPECT_EQ(loaded ? "" : loaded.error().message, c.error) << c.content;
    // Saving loads the existing store first, so it fails with the same message as the load above
    // and leaves the content alone.
    auto saved = saveAuthToken(path, "new", "tok");
    if (c.error.empty()) {
      ASSERT_TRUE(saved) << saved.error().message;
      auto reread = loadAuthConfig(path);
      ASSERT_TRUE(reread);
      EXPECT_EQ(reread->Tokens.at("new").Token, "tok");
      // Just the "TOKENS" row starts with an entry, "h", which must survive next to "new", giving
      // two. The other loadable rows start empty and end with one.
      EXPECT_EQ(reread->Tokens.size(), c.content.find("TOKENS") != std::string::npos ? 2u : 1u) << c.content;
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message, c.error);
      EXPECT_EQ(contentOf(path), c.content) << "a store that cannot be parsed is never overwritten";
    }
  }
}

// JSON text is UTF-8: a string that is not would come back changed from a
// rewrite, so the store refuses to write one, and refuses to save over a
// store that holds one (lookups still read it).
TEST(TokenStore, NeverRewritesTextItCannotKeep) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string error;
  };
  // The offset points at the offending text, counted from zero, and not at the opening quote. In
  // the first row the string opens at byte 55, x is byte 56 and the bad byte is 57. In the second
  // the escape itself starts at byte 56: it is plain ASCII in the file, but a lone surrogate has
  // no UTF-8 form.
  const Case cases[] = {
      {"{\"tokens\": {\"keep\": {\"token\": \"k\"}, \"other\": {\"token\": \"x\xffy\"}}}",
       "parse auth config: string at byte 57 is not valid UTF-8; saving would change it"},
      {R"({"tokens": {"keep": {"token": "k"}, "other": {"token": "\ud800"}}})",
       "parse auth config: string at byte 56 is not valid UTF-8; saving would change it"},
      {"{\"tokens\": {\"keep\": {\"token\": \"k\"}, \"h\xff\": {\"token\": \"t\"}}}",
       "parse auth config: string at byte 38 is not valid UTF-8; saving would change it"},
  };
  for (const auto& c : cases) {
    std::string path = dir.write("auth.json", c.content);
    auto saved = saveAuthToken(path, "new", "tok");
    ASSERT_FALSE(saved) << c.content;
    EXPECT_EQ(saved.error().message, c.error);
    EXPECT_EQ(contentOf(path), c.content);
    EXPECT_EQ(tokenForServer(path, "keep").value(), "k");
  }

  // From here the store on disk is fine and the new data is at fault, so the messages begin with
  // "encode" instead of "parse". The content is kept in `before` to show that none of the three
  // refusals changes it.
  std::string path = dir.write("auth.json", R"({"tokens": {"keep": {"token": "k"}}})");
  const std::string before = contentOf(path);
  auto badToken = saveAuthToken(path, "new",
                                "a\xff"
                                "b");
  ASSERT_FALSE(badToken);
  EXPECT_EQ(badToken.error().message, "encode auth config: token is not valid UTF-8");
  // The server name is quoted with its bad byte escaped, while a bad token is reported without
  // being quoted.
  auto badServer = saveAuthToken(path, "h\xffst", "tok");
  ASSERT_FALSE(badServer);
  EXPECT_EQ(badServer.error().message, R"(encode auth config: server "h\xffst" is not valid UTF-8)");
  // Saving a whole configuration makes the same check as saving one token. "\xc3" announces a
  // two-byte character whose second byte is absent.
  authConfig config;
  config.Tokens["keep"] = storedToken{"\xc3"};
  auto badConfig = saveAuthConfig(path, config);
  ASSERT_FALSE(badConfig);
  EXPECT_EQ(badConfig.error().message, "encode auth config: token is not valid UTF-8");
  EXPECT_EQ(contentOf(path), before);
  std::vector<std::string> files;
  // The directory is shared with the rows above, so the listing covers their refused saves as
  // well.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"auth.json"}) << "no lock or temporary file either";
}

// A save tightens modes that are too wide on an existing file and its directory, and keeps the
// entries already there.
TEST(TokenStore, EnforcesModesAndReplacesTheLinkTarget) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cfg");
  std::string path = dir.write("cfg/auth.json", R"({"tokens": {"keep": {"token": "k"}}})");
  ::chmod(path.c_str(), 0644);
  ::chmod((dir / "cfg").c_str(), 0755);
  ASSERT_TRUE(saveAuthToken(path, "h", "t"));
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir / "cfg"), 0700u);
  EXPECT_EQ(tokenForServer(path, "keep").value(), "k");

  std::filesystem::create_directories(dir / "real");
  std::string target = dir.write("real/store.json", "");
  // A relative link target is resolved from the directory that holds the link, here cfg. The save
  // has to write through to real/store.json: replacing the link itself would leave the target
  // empty and split the store in two.
  std::filesystem::create_symlink("../real/store.json", dir / "cfg/link.json");
  ASSERT_TRUE(saveAuthToken(dir / "cfg/link.json", "h", "linked"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "cfg/link.json"));
  EXPECT_EQ(tokenForServer(target, "h").value(), "linked");
  EXPECT_EQ(modeOf(target), 0600u);
}

// Saving reads the old store before it creates anything, which is why most failures of a save here
// are worded "read auth config".
TEST(TokenStore, ReportsUnreadableAndUnwritablePlaces) {
  TempDir dir;
  // A directory stands where the file should be. It can be opened for reading, so the error comes
  // from the read and not from the open.
  std::filesystem::create_directories(dir / "isdir/auth.json");
  auto r = tokenForServer(dir / "isdir/auth.json", "h");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "read auth config: read " + (dir / "isdir/auth.json") + ": Is a directory");

  dir.write("file", "");
  auto s = saveAuthToken(dir / "file/auth.json", "h", "t");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "read auth config: open " + (dir / "file/auth.json") + ": Not a directory");

  // The link points to itself, so resolving it can never end.
  std::filesystem::create_symlink("loop.json", dir / "loop.json");
  s = saveAuthToken(dir / "loop.json", "h", "t");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "read auth config: open " + (dir / "loop.json") + ": Too many levels of symbolic links");

  // A missing file is not a read error, so this save gets past the loading step and fails at the
  // next one, creating the directory. procfs accepts no new directories, even from root.
  s = saveAuthToken("/proc/vorn-no-such-dir/auth.json", "h", "t");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "create auth config directory: mkdir /proc/vorn-no-such-dir: No such file or directory");
}

// Only a regular file is read as the store, and nothing blocks: a FIFO with
// no writer, a device or a socket fails at once, naming what it is.
TEST(TokenStore, ReadsOnlyARegularFileOfABoundedSize) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir / "fifo-link");
  // Binding the socket creates its file at sockPath, which stays there for the cases below.
  Fd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "sock";
  // sun_path is a small fixed array. The strict comparison leaves at least one byte of the zeroed
  // address after the path as its terminating NUL, since copy() adds none.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  sockPath.copy(addr.sun_path, sockPath.size());
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // One byte over 16 MiB: 16 * 1048576 + 1 = 16777217. The content is all spaces, which would load
  // as an empty store if it were shorter, so the size alone causes the refusal.
  std::ofstream(dir / "huge", std::ios::binary) << std::string((16u << 20) + 1, ' ');
  struct Case {
    std::string path;
    std::string error;
  };
  // A link to a FIFO is judged by what it leads to but reported under the name that was passed in.
  const Case cases[] = {
      {dir / "fifo", dir / "fifo is not a regular file (a FIFO)"},
      {dir / "fifo-link", dir / "fifo-link is not a regular file (a FIFO)"},
      {"/dev/zero", "/dev/zero is not a regular file (a character device)"},
      {sockPath, sockPath + " is not a regular file (a socket)"},
      {dir / "huge", dir / "huge is larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = loadAuthConfig(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "read auth config: " + c.error);
    auto s = saveAuthToken(c.path, "h", "t");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "read auth config: " + c.error);
  }
}

// A lock held elsewhere is waited for a bounded time only.
TEST(TokenStore, GivesUpOnALockHeldTooLong) {
  TempDir dir;
  const std::string path = dir / "auth.json";
  // flock locks belong to the open file description, so a separate open in this same process
  // conflicts just as one in another process would. The lock is taken on a file beside the store,
  // not on the store.
  Fd held(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  // The 300 ms limit keeps the test short; the message gives it in whole seconds and shows 1, not
  // 0.
  auto s = saveAuthToken(path, "h", "t", std::chrono::milliseconds(300));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message,
            "lock auth config: another process has held the token store's lock " + path + ".lock for 1 seconds");
  EXPECT_FALSE(std::filesystem::exists(path));

  // Giving up the descriptor releases the lock, and the same call with the same limit then
  // succeeds.
  held.reset();
  ASSERT_TRUE(saveAuthToken(path, "h", "t", std::chrono::milliseconds(300)));
  EXPECT_EQ(tokenForServer(path, "h").value(), "t");
}

// The store path lies in a directory that does not exist yet, so a test can tell from its absence
// that nothing was saved. The remote URL given to the fake is what the server is derived from when
// no argument names one.
class AuthTokenCommand : public ::testing::Test {
 protected:
  void SetUp() override { f_.deps.authPath = dir_ / "vorn/auth.json"; }
  TempDir dir_;
  FakeDeps f_{"git@h.example:owner/repo.git"};
};

TEST_F(AuthTokenCommand, StoresTheTokenForTheNamedOrDerivedServer) {
  // White space around the token is removed, but the space inside it is kept: "tok en" is stored.
  f_.setStdin("   tok en\n");
  auto r = runVorn(f_, {"auth", "token", "https://host:3000/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "{\n  \"ok\": true,\n  \"server\": \"host:3000\",\n  \"source\": \"argument\",\n  \"path\": \"" +
                          f_.deps.authPath + "\"\n}\n");
  EXPECT_EQ(tokenForServer(f_.deps.authPath, "host:3000").value(), "tok en");

  f_.setStdin("second\r\n");
  r = runVorn(f_, {"auth", "token"});
  EXPECT_EQ(r.output,
            "{\n  \"ok\": true,\n  \"server\": \"h.example\",\n  \"source\": \"git_remote\",\n"
            "  \"remote\": \"origin\",\n  \"path\": \"" +
                f_.deps.authPath + "\"\n}\n");
  EXPECT_EQ(tokenForServer(f_.deps.authPath, "h.example").value(), "second");
  // The printed document says where the token went and never repeats it.
  EXPECT_EQ(r.output.find("second"), std::string::npos);

  // The limit of 4096 bytes applies to the token after trimming: this input is 1 + 4096 + 2 = 4099
  // bytes long and is accepted.
  const std::string longest(4096, 't');
  f_.setStdin("\n" + longest + "\r\n");
  EXPECT_EQ(runVorn(f_, {"auth", "token", "h"}).status, 0);
  EXPECT_EQ(tokenForServer(f_.deps.authPath, "h").value(), longest);
}

// The order of checks shows in rows with two faults: too many arguments are refused before stdin
// is read, and a blank token is reported ahead of an unsupported server.
TEST_F(AuthTokenCommand, ChecksInOrderAndNeverTouchesTheStoreOnFailure) {
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    std::string error;
    int reads;  // how often stdin was read
  };
  // The 70000 spaces before "tok" are refused as too long although trimming would leave three
  // bytes. The NUL row passes its length, as the string would otherwise end at "to". Expected
  // errors are written as they stand inside JSON, hence the \" in the raw strings.
  const Case cases[] = {
      {{"a", "b"}, "tok", "auth token accepts at most one server argument", 0},
      {{}, "", "token is required on stdin", 1},
      {{""}, "\n", "token is required on stdin", 1},
      {{"host/owner"}, " \t\n", "token is required on stdin", 1},
      {{""}, "tok", "server is required", 1},
      {{"host/owner/"}, "tok", R"(unsupported server \"host/owner\")", 1},
      {{"h"},
       "a\xff"
       "b\n",
       "token is not valid UTF-8",
       1},
      {{}, " \xc3(\n", "token is not valid UTF-8", 1},
      {{"h"}, std::string(4097, 'a'), "token is longer than 4096 bytes", 1},
      {{"h"}, std::string(70000, ' ') + "tok", "token is longer than 4096 bytes", 1},
      {{"h"}, "to\nken\n", "token holds a CR, LF or NUL byte", 1},
      {{"h"}, "to\rken", "token holds a CR, LF or NUL byte", 1},
      {{"h"}, std::string("to\0ken", 6), "token holds a CR, LF or NUL byte", 1},
  };
  for (const auto& c : cases) {
    f_.setStdin(c.stdinText);
    auto r = runVorn(f_, [&] {
      auto a = c.args;
      a.insert(a.begin(), {"auth", "token"});
      return a;
    }());
    EXPECT_EQ(r.output, failureDoc(c.error)) << c.error;
    // The number is per row, so this relies on setStdin starting the count again.
    EXPECT_EQ(f_.in->reads, c.reads) << c.error;
  }
  f_.setStdin("tok");
  f_.in->failure = "read stdin: Input/output error";
  EXPECT_EQ(runVorn(f_, {"auth", "token", "h"}).output,
            failureDoc("read token from stdin: read stdin: Input/output error"));

  // A host that is not UTF-8: an scp-like remote's is refused as no host
  // name; a bare server argument passes as the key and is refused by the store.
  FakeDeps badHost("git@h\xffst:owner/repo.git");
  // These fakes share the fixture's store path, so the check at the end of the test covers their
  // failures too.
  badHost.deps.authPath = f_.deps.authPath;
  badHost.setStdin("tok");
  EXPECT_EQ(runVorn(badHost, {"auth", "token"}).output,
            failureDoc(R"(unsupported git remote URL \"git@h\\xffst:owner/repo.git\")"));
  badHost.setStdin("tok");
  EXPECT_EQ(runVorn(badHost, {"auth", "token", "h\xffst"}).output,
            failureDoc(R"(encode auth config: server \"h\\xffst\" is not valid UTF-8)"));

  // Without a server argument the remote is needed, and the error from looking it up is passed on
  // unchanged.
  FakeDeps outside;
  outside.deps.authPath = f_.deps.authPath;
  outside.deps.getRemoteURL = [](const Context&, const std::string&) -> Result<std::string> {
    return fail("get git remote \"origin\": fatal: not a git repository (or any of the parent directories): .git");
  };
  outside.setStdin("tok");
  EXPECT_EQ(
      runVorn(outside, {"auth", "token"}).output,
      failureDoc(R"(get git remote \"origin\": fatal: not a git repository (or any of the parent directories): .git)"));
  EXPECT_FALSE(std::filesystem::exists(f_.deps.authPath));
}

}  // namespace
}  // namespace vorn
