#include <gtest/gtest.h>

#include <thread>

#include "app/deps.hpp"
#include "core/duration.hpp"
#include "core/dynamic_library.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/url.hpp"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(Quote, EscapesLikeTheMessageFormats) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"frobnicate", R"("frobnicate")"},
      {"a \"b\" \\c", R"("a \"b\" \\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"bad\xff\xfe", R"("bad\xff\xfe")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
      {"nbsp\xc2\xa0", R"("nbsp\u00a0")"},
      {"c1\xc2\x85", R"("c1\u0085")"},
      {"zwsp\xe2\x80\x8b", R"("zwsp\u200b")"},
      {"ls\xe2\x80\xa8", R"("ls\u2028")"},
      {"tag\xf3\xa0\x80\x81", R"("tag\U000e0001")"},
      {"private\xf3\xb0\x80\x80", R"("private\U000f0000")"},
      {"<&>", R"("<&>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\n\v\f\r x y \xc2\x85\xc2\xa0\xe3\x80\x80"), "x y");
  EXPECT_EQ(trimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is not white space
  EXPECT_EQ(trimSpace("\xff "), "\xff");
  EXPECT_EQ(trimSpace(" \xe2\x80\xa9"), "");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(toLower("HeLLo \xc3\x89T\xc3\x89 \xff"), "hello \xc3\xa9t\xc3\xa9 \xff");
}

// Counted in blocks of 16 with byte lanes that are summed every 255 blocks:
// lengths around a block, and a text of matches only past the lanes' limit.
TEST(Text, CountsBytes) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const std::string line = "2024-05-01T10:00:00Z ok\n";
  std::string many;
  for (int i = 0; i < 300; ++i) many += line;
  const Case cases[] = {
      {"", 0},
      {"\n", 1},
      {std::string(15, '\n'), 15},
      {std::string(16, '\n'), 16},
      {std::string(17, '\n') + "x", 17},
      {std::string(16 * 255 * 2 + 7, '\n'), 16 * 255 * 2 + 7},
      {many, 300},
      {"\xff\n\x8a\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(countByte(c.text, '\n'), c.want) << c.text.size();
}

TEST(ResolveReference, KeepsDotSegmentsAsWritten) {
  struct Case {
    std::string base, ref, out;
  };
  const Case cases[] = {
      {"https://h:1/a/b?q=1", "https://o/x/../y", "https://o/x/../y"},
      {"https://h:1/a/b?q=1", "//o/./y", "https://o/./y"},
      {"https://h:1/a/b?q=1", "/repos/../x/issues?type=issues", "https://h:1/repos/../x/issues?type=issues"},
      {"https://h:1/a/b?q=1", "../c", "https://h:1/a/../c"},
      {"https://h:1/a/b?q=1", "?q=2", "https://h:1/a/b?q=2"},
      {"https://h:1/a/b?q=1#f", "", "https://h:1/a/b?q=1"},
      {"https://h:1?q=1", "c", "https://h:1/c"},
      {"https://h:1/a/b", "c d/\xc3\xa9#frag", "https://h:1/a/c%20d/%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveReference(c.base, c.ref), c.out) << c.base << " " << c.ref;
}

TEST(RedactURL, MasksThePasswordOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://user:hunter2pw@host/o/r.git", "https://user:***@host/o/r.git"},
      {"https://user:hunter2pw@host", "https://user:***@host"},
      {"https://user:p@ss:w0rd@host:3000/o?x=a@b", "https://user:***@host:3000/o?x=a@b"},
      {"https://:pw@host/", "https://:***@host/"},
      {"user:hunter2pw@ho st:o/r", "user:***@ho st:o/r"},
      {"https://user@host/o/r", "https://user@host/o/r"},
      {"https://host/o/r?u=a:b@c", "https://host/o/r?u=a:b@c"},
      {"git@host:o/r", "git@host:o/r"},
      {"a@b@host:o/r", "a@b@host:o/r"},
      {"host:3000", "host:3000"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURL(c.in), c.out) << c.in;
}

// URLs anywhere in a message, as libcurl and OpenSSL quote them.
TEST(RedactURL, MasksEveryURLInAText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Unsupported proxy syntax in 'http://u:pw@127.0.0.1:99999'",
       "Unsupported proxy syntax in 'http://u:***@127.0.0.1:99999'"},
      {"from https://a:x@h/p to socks5://b:y@g:1 and back", "from https://a:***@h/p to socks5://b:***@g:1 and back"},
      {"http://user@host and http://host:80/ and ftp://", "http://user@host and http://host:80/ and ftp://"},
      {"no URL at all: a:b@c", "no URL at all: a:b@c"},
      {"http://u:p@ss@h", "http://u:***@h"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactURLsIn(c.in), c.out) << c.in;
}

TEST(Duration, FormatsAndParses) {
  struct Case {
    Duration d;
    const char* text;
  };
  const Case formats[] = {
      {0s, "0s"},        {15s, "15s"},
      {10min, "10m0s"},  {90min, "1h30m0s"},
      {1500ms, "1.5s"},  {300ms, "300ms"},
      {2us, "2\u00b5s"}, {40ns, "40ns"},
      {-5min, "-5m0s"},  {Duration(3600'000'000'001), "1h0m0.000000001s"},
  };
  for (const auto& c : formats) EXPECT_EQ(formatDuration(c.d), c.text);

  struct Parse {
    const char* text;
    std::optional<Duration> d;
  };
  const Parse parses[] = {
      {"15s", 15s},
      {"10m", 10min},
      {"10m0s", 10min},
      {"1h30m", 90min},
      {"1.5h", 90min},
      {"300ms", 300ms},
      {".5s", 500ms},
      {"5.s", 5s},
      {"0", 0s},
      {"-0", 0s},
      {"+5s", 5s},
      {"-5m", -5min},
      {"1us", 1us},
      {"1\u00b5s", 1us},
      {"1\u03bcs", 1us},
      {"1.0000000009s", 1s},
      {"2562047h47m16.854775807s", Duration::max()},
      {"", std::nullopt},
      {"15", std::nullopt},
      {"1d", std::nullopt},
      {"1 s", std::nullopt},
      {".s", std::nullopt},
      {"s", std::nullopt},
      {"2562047h47m16.854775808s", std::nullopt},
      {"99999999999999999999s", std::nullopt},
      {"+", std::nullopt},
      {"1s ", std::nullopt},
      // Two terms of 2^63 each: the sum is 2^64, which must not wrap to zero.
      {"9223372036854775808ns9223372036854775808ns", std::nullopt},
      {"-9223372036854775808ns9223372036854775808ns", std::nullopt},
      {"-2562047h47m16.854775808s", Duration::min()},
      {"-9223372036854775807ns1ns", Duration::min()},
  };
  for (const auto& c : parses) EXPECT_EQ(parseDuration(c.text), c.d) << c.text;
}

TEST(SleepWithContext, EndsAtTheDurationOrTheContext) {
  auto ctx = Context::background();
  auto start = Clock::now();
  EXPECT_TRUE(sleepWithContext(ctx, 20ms));
  EXPECT_GE(Clock::now() - start, 20ms);

  auto cancelled = ctx.withCancel();
  cancelled.cancel();
  start = Clock::now();
  auto s = sleepWithContext(cancelled, 10s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "context canceled");
  EXPECT_LT(Clock::now() - start, 1s);

  auto expiring = ctx.withTimeout(30ms);
  s = sleepWithContext(expiring, 10s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "context deadline exceeded");
  EXPECT_TRUE(expiring.done());
  EXPECT_FALSE(ctx.done());

  EXPECT_TRUE(sleepWithContext(ctx, -1s));

  // A pause longer than the clock can count still ends with the context.
  s = sleepWithContext(ctx.withTimeout(30ms), Duration::max());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "context deadline exceeded");
}

// A long pause ends as soon as another thread cancels its context, not at
// the next of many short naps.
TEST(SleepWithContext, WakesAtACancellationFromAnotherThread) {
  auto ctx = Context::background().withCancel();
  auto child = ctx.withTimeout(1h);
  std::thread canceller([&] {
    std::this_thread::sleep_for(20ms);
    ctx.cancel();
  });
  const auto start = Clock::now();
  auto s = sleepWithContext(child, 30s);
  canceller.join();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "context canceled");
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Context, ChildrenInheritTheEarlierDeadline) {
  auto parent = Context::background().withTimeout(1h);
  auto child = parent.withTimeout(2h);
  EXPECT_EQ(child.deadline(), parent.deadline());
  auto shorter = parent.withTimeout(1min);
  EXPECT_LT(*shorter.deadline(), *parent.deadline());
  auto c = parent.withCancel();
  auto grandchild = c.withTimeout(1h);
  c.cancel();
  EXPECT_EQ(grandchild.err()->message, "context canceled");
  EXPECT_FALSE(parent.done());
}

TEST(Context, ReadsDeadlinesOnItsOwnClock) {
  TimePoint fake{};
  auto ctx = Context::background([&] { return fake; });
  auto child = ctx.withTimeout(10s);
  EXPECT_EQ(child.deadline(), TimePoint{} + 10s);
  EXPECT_EQ(child.remaining(), 10s);
  EXPECT_FALSE(child.done());
  fake += 10s;
  EXPECT_EQ(child.remaining(), 0s);
  ASSERT_TRUE(child.err());
  EXPECT_EQ(child.err()->kind, ErrorKind::DeadlineExceeded);
  EXPECT_FALSE(ctx.done());
  // A real pause under a fake clock ends at once once the fake deadline passed.
  auto s = sleepWithContext(child, 10s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "context deadline exceeded");

  // A timeout beyond the clock's range ends at the clock's last time.
  fake = TimePoint{} + 720h;
  EXPECT_EQ(ctx.withTimeout(Duration::max()).deadline(), TimePoint::max());
  EXPECT_FALSE(ctx.withTimeout(Duration::max()).done());
  EXPECT_EQ(timeAfter(TimePoint{} - 1h, Duration::min()), TimePoint::min());
}

TEST(Errors, KeepTheirKindThroughWraps) {
  auto e =
      wrap("outer", wrap("inner", Error{"ForgeJo API returned 404 Not Found: {}", ErrorKind::HTTPStatus, 404}).error())
          .error();
  EXPECT_EQ(e.message, "outer: inner: ForgeJo API returned 404 Not Found: {}");
  EXPECT_EQ(e.kind, ErrorKind::HTTPStatus);
  EXPECT_EQ(e.httpStatus, 404);
  auto cancelled = Context::background().withCancel();
  cancelled.cancel();
  EXPECT_EQ(cancelled.err()->kind, ErrorKind::Canceled);
}

// A table of one libc entry point, and one of an entry point that no
// library has; each type is loaded at most once.
struct StrlenAPI {
  std::size_t (*strlen)(const char*);
};
struct MissingAPI {
  void (*missing)();
};
struct AbsentLibraryAPI {
  void (*any)();
};

TEST(DynamicLibrary, LoadsOnceAndKeepsTheOutcome) {
  int binds = 0;
  auto bindStrlen = [&](DynamicLibrary& lib, StrlenAPI& api) -> Status {
    ++binds;
    lib.bind(api.strlen, "strlen");
    return ok();
  };
  auto first = loadLibraryOnce<StrlenAPI>("libc", "libc.so.6", bindStrlen);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)->strlen("four"), 4u);
  auto again = loadLibraryOnce<StrlenAPI>("libc", "libc.so.6", bindStrlen);
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(binds, 1);

  auto bindMissing = [&](DynamicLibrary& lib, MissingAPI& api) -> Status {
    ++binds;
    lib.bind(api.missing, "vorn_no_such_entry_point");
    return ok();
  };
  for (int i = 0; i < 2; ++i) {
    auto missing = loadLibraryOnce<MissingAPI>("libc", "libc.so.6", bindMissing);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "load libc: missing vorn_no_such_entry_point");
  }
  EXPECT_EQ(binds, 2);

  auto bindAbsent = [&](DynamicLibrary&, AbsentLibraryAPI&) -> Status {
    ++binds;
    return ok();
  };
  for (int i = 0; i < 2; ++i) {
    auto absent = loadLibraryOnce<AbsentLibraryAPI>("libvornnone", "libvornnone.so.9", bindAbsent);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message,
              "load libvornnone: libvornnone.so.9: cannot open shared object file: No such file or directory");
  }
  EXPECT_EQ(binds, 2);
}

}  // namespace
}  // namespace vorn
