// The only unit that includes nlohmann/json: it parses with the SAX interface
// into the program's own Value tree.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "core/text.hpp"
#include "json/value.hpp"

namespace vorn::json {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hex4(std::string_view s, std::size_t at) {
  unsigned v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    char c = s[at + k];
    v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

// The reader refuses invalid UTF-8 and lone surrogate escapes inside strings,
// where the forge's own decoder substitutes U+FFFD. This pass substitutes them
// first; everything outside strings is left for the parser to judge. Returns
// false when the text needs no change; `first`, when given, receives the
// offset of the first substitution.
bool repairStrings(std::string_view in, std::string& out, std::size_t* first = nullptr) {
  bool changed = false;
  bool inString = false;
  std::size_t copied = 0;
  auto replace = [&](std::size_t from, std::size_t len, std::string_view with) {
    if (!changed && first != nullptr) *first = from;
    out.append(in.substr(copied, from - copied));
    out.append(with);
    copied = from + len;
    changed = true;
  };
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (!inString) {
      if (c == '"') inString = true;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      ++i;
    } else if (c == '\\') {
      if (i + 1 < in.size() && in[i + 1] == 'u' && i + 6 <= in.size() && isHex(in[i + 2]) && isHex(in[i + 3]) &&
          isHex(in[i + 4]) && isHex(in[i + 5])) {
        unsigned u = hex4(in, i + 2);
        if (u >= 0xD800 && u <= 0xDBFF) {
          bool paired = i + 12 <= in.size() && in[i + 6] == '\\' && in[i + 7] == 'u' && isHex(in[i + 8]) &&
                        isHex(in[i + 9]) && isHex(in[i + 10]) && isHex(in[i + 11]) && hex4(in, i + 8) >= 0xDC00 &&
                        hex4(in, i + 8) <= 0xDFFF;
          if (paired) {
            i += 12;
          } else {
            replace(i, 6, "\\ufffd");
            i += 6;
          }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
          replace(i, 6, "\\ufffd");
          i += 6;
        } else {
          i += 6;
        }
      } else {
        i += 2;  // any other escape; the parser judges it
      }
    } else if (c >= 0x80) {
      auto d = decodeRune(in, i);
      if (d.size == 1) replace(i, 1, "\xEF\xBF\xBD");
      i += static_cast<std::size_t>(d.size);
    } else {
      ++i;
    }
  }
  if (changed) out.append(in.substr(copied));
  return changed;
}

// Whether the text is a JSON number as a whole.
bool isJSONNumber(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == s.size();
}

// Whether a JSON number lies beyond the range of a double.
bool overflowsDouble(std::string_view number) {
  const std::string text(number);
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  return errno == ERANGE && std::isinf(v);
}

// What a number beyond a double's range is read as: a small number of its
// own, padded with blanks to the original's length.
constexpr std::string_view kHeldNumber = "0e0";

// A number beyond the range of a double is valid JSON, and a reply may hold
// one under a key the program never reads; the reader refuses it ("number
// overflow"). This pass writes each such number as kHeldNumber padded with
// blanks to its length (so the offsets of later errors stay true), and lists
// in document order the text of every number that will read as kHeldNumber:
// the ones written so and any the input holds itself. Each Float then keeps
// its text as written. Returns false when the text needs no change.
bool holdHugeNumbers(std::string_view in, std::string& out, std::vector<std::string>& texts) {
  bool changed = false;
  bool inString = false;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (inString) {
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') {
      inString = true;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < in.size() && std::string_view("0123456789+-.eE").find(in[end]) != std::string_view::npos) ++end;
    const std::string_view number = in.substr(i, end - i);
    if (number == kHeldNumber) {
      texts.emplace_back(number);
    } else if (isJSONNumber(number) && overflowsDouble(number)) {
      texts.emplace_back(number);
      out.append(in.substr(copied, i - copied));
      out.append(kHeldNumber);
      out.append(number.size() - kHeldNumber.size(), ' ');
      copied = end;
      changed = true;
    }
    i = end;
  }
  if (changed) out.append(in.substr(copied));
  return changed;
}

// Objects and arrays nest at most this deep: deeper input is refused rather
// than exhausting the stack of whatever walks the tree.
constexpr std::size_t kMaxDepth = 10000;

// The most memory a parsed value may take, counted as it is built: a value
// costs some hundred bytes whatever its text, so "[0,0,0,...]" takes some
// sixty times its size. With a reply's body at most 256 MiB, a parse stays
// well under a gigabyte, and a larger one fails before it gets there.
constexpr std::size_t kMaxParsedBytes = std::size_t{512} << 20;

class Builder {
 public:
  explicit Builder(std::size_t maxParsedBytes) : maxParsedBytes_(maxParsedBytes) {}

  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return put(Value{}); }
  bool boolean(bool v) {
    Value x;
    x.kind = Value::Kind::Bool;
    x.boolean = v;
    return put(std::move(x));
  }
  bool number_integer(number_integer_t v) {
    Value x;
    if (v < 0) {
      x.kind = Value::Kind::Integer;
      x.integer = v;
    } else {
      x.kind = Value::Kind::Unsigned;
      x.unsignedValue = static_cast<std::uint64_t>(v);
    }
    return put(std::move(x));
  }
  bool number_unsigned(number_unsigned_t v) {
    Value x;
    x.kind = Value::Kind::Unsigned;
    x.unsignedValue = v;
    return put(std::move(x));
  }
  bool number_float(number_float_t, const string_t& s) {
    Value x;
    x.kind = Value::Kind::Float;
    if (held_ != nullptr && s == kHeldNumber && nextHeld_ < held_->size()) {
      x.text = (*held_)[nextHeld_++];
    } else {
      x.text = s;
    }
    return put(std::move(x));
  }
  // The texts of the numbers that read as kHeldNumber, in document order.
  void holdTexts(const std::vector<std::string>* texts) { held_ = texts; }
  bool string(string_t& s) {
    Value x;
    x.kind = Value::Kind::String;
    x.text = std::move(s);
    return put(std::move(x));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    Value x;
    x.kind = Value::Kind::Object;
    return open(std::move(x));
  }
  bool key(string_t& k) {
    pendingKey_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    Value x;
    x.kind = Value::Kind::Array;
    return open(std::move(x));
  }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    errorPosition_ = position;
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  bool tooDeep() const { return tooDeep_; }
  bool tooLarge() const { return tooLarge_; }
  std::size_t errorPosition() const { return errorPosition_; }
  Value& root() { return root_; }

 private:
  // Counts one more value (twice its size: a list grows by doubling) and
  // its texts; false once the parse has taken more than its bound.
  bool account(const Value& v) {
    used_ += 2 * sizeof(Value) + v.text.size() + pendingKey_.size();
    if (used_ > maxParsedBytes_) tooLarge_ = true;
    return !tooLarge_;
  }

  bool put(Value v) {
    if (!account(v)) return false;
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value* top = stack_.back();
    if (top->kind == Value::Kind::Array) {
      top->items.push_back(std::move(v));
    } else {
      top->members.emplace_back(std::move(pendingKey_), std::move(v));
    }
    return true;
  }
  bool open(Value v) {
    if (!account(v)) return false;
    if (stack_.size() >= kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    if (stack_.empty()) {
      root_ = std::move(v);
      stack_.push_back(&root_);
      return true;
    }
    Value* top = stack_.back();
    Value* child;
    if (top->kind == Value::Kind::Array) {
      top->items.push_back(std::move(v));
      child = &top->items.back();
    } else {
      top->members.emplace_back(std::move(pendingKey_), std::move(v));
      child = &top->members.back().second;
    }
    stack_.push_back(child);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;
  std::string pendingKey_;
  const std::vector<std::string>* held_ = nullptr;
  std::size_t nextHeld_ = 0;
  bool failed_ = false;
  bool tooDeep_ = false;
  bool tooLarge_ = false;
  std::size_t used_ = 0;  // bytes the value built so far takes, roughly
  std::size_t maxParsedBytes_;
  std::size_t errorPosition_ = 0;
};

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Result<Value> parse(std::string_view text, ParseMode mode) { return parse(text, mode, kMaxParsedBytes); }

Result<Value> parse(std::string_view text, ParseMode mode, std::size_t maxParsedBytes) {
  std::size_t start = 0;
  while (start < text.size() && isJSONSpace(text[start])) ++start;
  if (start == text.size()) {
    if (mode == ParseMode::FirstValue) return fail("EOF");
    return fail("unexpected end of JSON input");
  }

  // A byte-order mark is no JSON; the reader would skip it silently.
  if (text.substr(start).starts_with("\xEF\xBB\xBF"))
    return fail("invalid JSON syntax at byte " + std::to_string(start));

  std::string repaired;
  if (repairStrings(text, repaired)) text = repaired;

  Builder builder(maxParsedBytes);
  std::string held;
  std::vector<std::string> heldTexts;
  if (holdHugeNumbers(text, held, heldTexts)) {
    text = held;
    builder.holdTexts(&heldTexts);
  }
  const bool strict = mode == ParseMode::WholeInput;
  try {
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, strict);
  } catch (const std::bad_alloc&) {
    return fail("out of memory while parsing JSON of " + std::to_string(text.size()) + " bytes");
  }
  if (builder.tooDeep()) return fail("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (builder.tooLarge()) {
    return fail("JSON of " + std::to_string(text.size()) + " bytes would take more than " +
                std::to_string(maxParsedBytes >> 20) + " MiB parsed");
  }
  if (builder.failed()) {
    // nlohmann counts positions from 1; past the last byte means the input ended early.
    std::size_t pos = builder.errorPosition();
    if (pos > text.size()) {
      return fail(mode == ParseMode::FirstValue ? "unexpected EOF" : "unexpected end of JSON input");
    }
    return fail("invalid JSON syntax at byte " + std::to_string(pos == 0 ? 0 : pos - 1));
  }
  return std::move(builder.root());
}

const Value* member(const Value* v, std::string_view key) {
  if (v == nullptr || v->kind != Value::Kind::Object) return nullptr;
  for (auto m = v->members.rbegin(); m != v->members.rend(); ++m) {
    if (m->first == key) return &m->second;
  }
  return nullptr;
}

Value* member(Value* v, std::string_view key) { return const_cast<Value*>(member(static_cast<const Value*>(v), key)); }

std::optional<std::size_t> unkeptTextOffset(std::string_view text) {
  std::string repaired;
  std::size_t first = 0;
  if (!repairStrings(text, repaired, &first)) return std::nullopt;
  return first;
}

const char* kindName(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
    case Value::Kind::Float:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  return "value";
}

}  // namespace vorn::json
