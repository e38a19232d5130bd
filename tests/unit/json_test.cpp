/*
 * Checks how records are written as JSON, how JSON is decoded into records, and how a parsed value
 * is written again. A record describes itself in a fields() template that passes each key with its
 * member to a visitor, and the same description serves writing and decoding. The order of those
 * calls is the order of the output, while decoding finds members by key. writeJSON sends an
 * indented document to a Writer, encodeCompact returns one line, and decode reports the first
 * problem as an error message.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/envelope.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace vorn {
namespace {

// The smallest record, used nested, in an optional, in a list and as a map value.
struct userRec {
  std::string Login;
  template <class F>
  void fields(F& f) {
    f("login", Login);
  }
};

// Brings together the kinds of member a record can have, so that one document shows how each is
// laid out. Plain members always appear, with their zero value if need be, and an optional without
// a value appears as null.
struct sampleRec {
  contextOutput Envelope;
  std::int64_t Number = 0;
  std::string Title;
  bool Draft = false;
  std::optional<bool> Mergeable;
  userRec User;
  std::optional<userRec> Merger;
  std::vector<std::string> Labels;
  std::optional<std::vector<std::string>> Comments;
  std::vector<std::string> Extra;
  std::string Note;
  std::map<std::string, userRec> ByName;

  template <class F>
  void fields(F& f) {
    // Puts the envelope's own keys, such as "ok", directly into this object and not under a key of
    // their own.
    f.embed(Envelope);
    f("number", Number);
    f("title", Title);
    f("draft", Draft);
    f("mergeable", Mergeable);
    f("user", User);
    f("merger", Merger);
    f("labels", Labels);
    f("comments", Comments);
    // An empty list or text registered this way loses its key, whereas the empty "labels" above
    // would print as [].
    f.omitEmpty("extra", Extra);
    f.omitEmpty("note", Note);
    f("by_name", ByName);
  }
};

TEST(WriteJSON, LaysOutRecordsInDeclaredOrder) {
  sampleRec r;
  r.Envelope.OK = true;
  r.Envelope.Server = "host:3000";
  r.Number = -7;
  r.Title = "T";
  r.Labels = {"a", "b"};
  // Inserted in reverse to show that the output follows the sorted order of std::map: "abe" comes
  // before "zed".
  r.ByName["zed"].Login = "z";
  r.ByName["abe"].Login = "a";
  StringWriter out;
  ASSERT_TRUE(writeJSON(out, r));
  EXPECT_EQ(out.text, R"({
  "ok": true,
  "server": "host:3000",
  "number": -7,
  "title": "T",
  "draft": false,
  "mergeable": null,
  "user": {
    "login": ""
  },
  "merger": null,
  "labels": [
    "a",
    "b"
  ],
  "comments": null,
  "by_name": {
    "abe": {
      "login": "a"
    },
    "zed": {
      "login": "z"
    }
  }
}
)");
}

TEST(WriteJSON, EmptyListsAndObjectsStayOnTheirKeyLine) {
  sampleRec r;
  r.Mergeable = false;
  // Now holds a list without elements, which prints as []. Left without a value it would print as
  // null.
  r.Comments.emplace();
  r.Extra = {"x"};
  r.Note = "n";
  EXPECT_EQ(json::encodeCompact(r),
            R"({"ok":false,"number":0,"title":"","draft":false,"mergeable":false,"user":{"login":""},)"
            R"("merger":null,"labels":[],"comments":[],"extra":["x"],"note":"n","by_name":{}})");
  // writeJSON ends the document with a newline, even for a bare empty list. The compact text above
  // has none.
  StringWriter out;
  ASSERT_TRUE(writeJSON(out, std::vector<std::string>{}));
  EXPECT_EQ(out.text, "[]\n");
}

TEST(WriteJSON, EscapesStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"del\x7f", "\"del\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"bad\xff byte", R"("bad\ufffd byte")"},
      {"cut \xe2\x82", R"("cut \ufffd\ufffd")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \ufffd\ufffd\ufffd")"},
      {"overlong \xc0\xaf", R"("overlong \ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::encodeCompact(c.in), c.out) << c.in;
  }
}

// An error from the Writer reaches the caller of writeJSON with its message unchanged.
TEST(WriteJSON, ReportsFailedWrites) {
  struct Broken final : Writer {
    Status write(std::string_view) override { return fail("write stdout: broken pipe"); }
  } broken;
  auto s = writeJSON(broken, contextOutput{});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "write stdout: broken pipe");
}

struct decodeRec {
  std::int64_t ID = 0;
  std::int64_t Number = 0;
  // Starts with a text other than the default, so that a member left alone can be told from one
  // that was cleared.
  std::string Title = "unset";
  std::optional<bool> Mergeable;
  userRec User;
  std::optional<std::vector<userRec>> Users;
  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("number", Number);
    f("title", Title);
    f("mergeable", Mergeable);
    f("user", User);
    f("users", Users);
  }
};

// Keys match without regard to case, unknown members are skipped with all they contain, and in the
// default mode text after the first value is ignored. The id is the largest int64 and must survive
// exactly.
TEST(Decode, FollowsTheReplyRules) {
  decodeRec r;
  ASSERT_TRUE(json::decode(
      R"({"Number": 7, "id": 9223372036854775807, "unknown": {"deep": [1, 2]}, "title": null,
          "mergeable": true, "user": {"LOGIN": "alice", "id": 3}, "users": []} trailing garbage)",
      r));
  EXPECT_EQ(r.Number, 7);
  EXPECT_EQ(r.ID, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r.Title, "unset");  // null keeps the value
  EXPECT_EQ(r.Mergeable, std::optional<bool>(true));
  EXPECT_EQ(r.User.Login, "alice");
  ASSERT_TRUE(r.Users.has_value());
  EXPECT_TRUE(r.Users->empty());

  // For an optional list, null means no value, while the [] above gave a value with no elements.
  decodeRec n;
  ASSERT_TRUE(json::decode(R"({"mergeable": null, "users": null})", n));
  EXPECT_FALSE(n.Mergeable.has_value());
  EXPECT_FALSE(n.Users.has_value());
}

// In both inputs the later member supplies the value. In the first, "number" sets 1 and "Number"
// then replaces it with 2, although the earlier key was the exact one.
TEST(Decode, PrefersTheExactKeyAndTakesTheLastMember) {
  decodeRec r;
  ASSERT_TRUE(json::decode(R"({"number": 1, "Number": 2})", r));
  EXPECT_EQ(r.Number, 2);
  decodeRec s;
  ASSERT_TRUE(json::decode(R"({"TITLE": "folded", "title": "exact"})", s));
  EXPECT_EQ(s.Title, "exact");
}

TEST(Decode, RefusesWhatDoesNotFit) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Blank input is "EOF", input that breaks off is "unexpected EOF". Offsets count from 0: in
  // {"number": 1,} the brace after the comma is byte 13. Syntax goes before types, so 1e400
  // followed by a stray comma is reported as a syntax error and not as a misfit. 1e2 is refused
  // for an integer although its value is whole.
  const Case cases[] = {
      {"", "EOF"},
      {"  \n ", "EOF"},
      {R"({"number": 1)", "unexpected EOF"},
      {R"({"number": 9223372036854775808})", "cannot decode number into integer out of range field \"number\""},
      {R"({"number": -9223372036854775809})", "cannot decode number into integer field \"number\""},
      {R"({"number": 1.5})", "cannot decode number into integer field \"number\""},
      {R"({"number": 1e2})", "cannot decode number into integer field \"number\""},
      {R"({"number": "7"})", "cannot decode string into integer field \"number\""},
      {R"({"title": 5})", "cannot decode number into string field \"title\""},
      {R"({"mergeable": "yes"})", "cannot decode string into bool field \"mergeable\""},
      {R"({"user": []})", "cannot decode array into object field \"user\""},
      {R"([1])", "cannot decode array into object"},
      {R"({"number": 1,})", "invalid JSON syntax at byte 13"},
      {"\xEF\xBB\xBF{}", "invalid JSON syntax at byte 0"},
      {R"({"number": 1e400})", "cannot decode number into integer field \"number\""},
      {R"({"number": 1e400,})", "invalid JSON syntax at byte 17"},
  };
  for (const auto& c : cases) {
    decodeRec r;
    auto s = json::decode(c.body, r);
    // The error may be read only from a failed result, hence the ASSERT.
    ASSERT_FALSE(s) << c.body;
    EXPECT_EQ(s.error().message, c.error) << c.body;
  }
}

// A number beyond a double's range is valid JSON: under a key that is not
// read it is no error.
TEST(Decode, PassesOverHugeNumbersItDoesNotRead) {
  decodeRec r;
  // "count" is a 1 followed by 400 zeros, too large even without an exponent. "number" stands
  // between the huge values, so the decoder must get past them on both sides.
  ASSERT_TRUE(json::decode(R"({"size": 1e400, "ratio": -2E+999, "number": 7, "count": 1)" + std::string(400, '0') + "}",
                           r, json::ParseMode::WholeInput));
  EXPECT_EQ(r.Number, 7);
}

TEST(Decode, RefusesDeepNestingWithoutExhaustingTheStack) {
  decodeRec r;
  // A million levels would exhaust the stack of a parser that recursed without a limit. The depth
  // is reported, and not that an array does not fit a record, because parsing comes first.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  auto s = json::decode(deep, r);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "JSON nested deeper than 10000 levels");
  // Ten thousand levels still parse; this one then fails on its type alone.
  std::vector<std::string> strings;
  auto limit = json::decode(std::string(10'000, '[') + std::string(10'000, ']'), strings);
  ASSERT_FALSE(limit);
  EXPECT_EQ(limit.error().message, "cannot decode array into string");
}

TEST(Decode, SubstitutesInvalidTextInStrings) {
  decodeRec r;
  ASSERT_TRUE(
      json::decode("{\"title\": \"a\xff"
                   "b \\ud800 c \\udc00 d \\ud83d\\ude00\"}",
                   r));
  EXPECT_EQ(r.Title,
            "a\xEF\xBF\xBD"
            "b \xEF\xBF\xBD c \xEF\xBF\xBD d \xF0\x9F\x98\x80");
}

// Blanks after the value are still allowed. The second object of "{} {}" starts at byte 3, which
// is where the error points.
TEST(Decode, WholeInputModeRefusesTrailingValues) {
  decodeRec r;
  EXPECT_TRUE(json::decode("{} \n", r, json::ParseMode::WholeInput));
  auto s = json::decode("{} {}", r, json::ParseMode::WholeInput);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "invalid JSON syntax at byte 3");
}

// A parsed value written again: numbers as they were read, members in their
// order (duplicates kept), strings escaped as every output escapes them.
TEST(EncodeValue, WritesWhatWasRead) {
  struct Case {
    std::string input;
    std::string compact;
    std::string indented;
  };
  // 1.50 keeps its last zero, and 18446744073709551615, which exceeds int64, keeps every digit. -0
  // is the one number here that changes, to 0. The quoted "1e400" stays a string beside the number
  // of the same spelling.
  const Case cases[] = {
      {R"( {"b": [1, -2, 1.50, 1e3, 18446744073709551615], "a": {}, "a": null} )",
       R"({"b":[1,-2,1.50,1e3,18446744073709551615],"a":{},"a":null})",
       "{\n  \"b\": [\n    1,\n    -2,\n    1.50,\n    1e3,\n    18446744073709551615\n  ],\n  \"a\": {},\n  \"a\": "
       "null\n}"},
      {R"(["<tag> & \u2028", true, false, []])", R"(["\u003ctag\u003e \u0026 \u2028",true,false,[]])",
       "[\n  \"\\u003ctag\\u003e \\u0026 \\u2028\",\n  true,\n  false,\n  []\n]"},
      {"-0", "0", "0"},
      // Beyond a double's range, as written; a "0e0" of the input stays itself.
      {R"([1e400, 0e0, -2E+999, 0e0, "1e400"])", R"([1e400,0e0,-2E+999,0e0,"1e400"])",
       "[\n  1e400,\n  0e0,\n  -2E+999,\n  0e0,\n  \"1e400\"\n]"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.input, json::ParseMode::WholeInput);
    ASSERT_TRUE(v) << c.input;
    json::Encoder compact(json::Layout::Compact);
    json::encodeValue(compact, *v);
    EXPECT_EQ(compact.text(), c.compact) << c.input;
    // The same parsed value is written a second time in the other layout. Unlike writeJSON, the
    // encoder adds no final newline.
    json::Encoder indented(json::Layout::Indented);
    json::encodeValue(indented, *v);
    EXPECT_EQ(indented.text(), c.indented) << c.input;
  }
}

}  // namespace
}  // namespace vorn
