// The output writer over arbitrary strings: whatever the bytes, the document
// is valid UTF-8 JSON without raw "<", ">", "&", U+2028 or U+2029, and reads
// back as the same text with each byte that is not valid UTF-8 as U+FFFD.
// The whole input is the string.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/io.hpp"
#include "fuzz_support.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace {

using vorn::fuzz::require;

// A document that holds the text as a key and as values at several depths.
struct sample {
  std::string Text;
  std::vector<std::string> Items;
  std::map<std::string, std::string> ByKey;

  template <class F>
  void fields(F& f) {
    f("text", Text);
    f("items", Items);
    f("by_key", ByKey);
  }
};

void checkSafe(const std::string& doc) {
  require(vorn::fuzz::isValidUTF8(doc), "the document is valid UTF-8", doc);
  require(doc.find_first_of("<>&") == std::string::npos, "no raw < > & in the document", doc);
  require(doc.find("\xE2\x80\xA8") == std::string::npos && doc.find("\xE2\x80\xA9") == std::string::npos,
          "no raw U+2028 or U+2029 in the document", doc);
  for (unsigned char c : doc) require(c >= 0x20 || c == '\n', "no raw control byte in the document", doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string expected = vorn::fuzz::replaceInvalidUTF8(text);

  // The string alone, compact.
  std::string literal;
  vorn::json::appendString(literal, text);
  checkSafe(literal);
  auto parsed = vorn::json::parse(literal, vorn::json::ParseMode::WholeInput);
  require(parsed.has_value(), "the string literal parses", literal);
  require(parsed->kind == vorn::json::Value::Kind::String, "the literal is a string", literal);
  require(parsed->text == expected, "the literal reads back as the text with U+FFFD", literal);

  // A whole document, as the program prints it.
  sample s{text, {text, "", text}, {{text, text}, {"", ""}}};
  vorn::StringWriter out;
  require(vorn::writeJSON(out, s).has_value(), "writing to a string succeeds");
  checkSafe(out.text);
  require(out.text == vorn::json::encodeIndented(s), "the streamed document equals the one built whole", out.text);
  auto doc = vorn::json::parse(out.text, vorn::json::ParseMode::WholeInput);
  require(doc.has_value(), "the document parses", out.text);
  require(doc->kind == vorn::json::Value::Kind::Object && doc->members.size() == 3, "the document has three members",
          out.text);
  const auto& members = doc->members;
  require(members[0].second.text == expected, "\"text\" reads back", out.text);
  require(members[1].second.items.size() == 3 && members[1].second.items[0].text == expected &&
              members[1].second.items[1].text.empty() && members[1].second.items[2].text == expected,
          "\"items\" reads back", out.text);
  const auto& byKey = members[2].second.members;
  // Two members, or one when the text is "" itself.
  require(byKey.size() == (text.empty() ? 1u : 2u), "\"by_key\" has its members", out.text);
  bool found = false;
  for (const auto& [k, v] : byKey) found = found || (k == expected && v.text == expected);
  require(found, "\"by_key\" reads back with the text as key and value", out.text);

  // Compact, as request bodies are sent.
  std::string compact = vorn::json::encodeCompact(s);
  checkSafe(compact);
  auto again = vorn::json::parse(compact, vorn::json::ParseMode::WholeInput);
  require(again.has_value() && vorn::fuzz::sameValue(*again, *doc), "the compact form reads as the indented one",
          compact);
  return 0;
}
