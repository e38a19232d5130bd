#include "json/encoder.hpp"

#include <array>

#include "core/text.hpp"
#include "json/value.hpp"

namespace vorn::json {

namespace {

// Bytes that cannot be copied as they are: controls, the quote, the
// backslash, "<", ">", "&", and every non-ASCII byte (checked for validity
// and for U+2028/U+2029).
constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  }
  return table;
}();

}  // namespace

void appendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      auto d = decodeRune(s, i);
      if (d.size == 1) {
        flush(i);
        out.append("\\ufffd");
        run = ++i;
      } else if (d.rune == 0x2028 || d.rune == 0x2029) {
        flush(i);
        out.append(d.rune == 0x2028 ? "\\u2028" : "\\u2029");
        i += 3;
        run = i;
      } else {
        i += static_cast<std::size_t>(d.size);
      }
      continue;
    }
    flush(i);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    run = ++i;
  }
  flush(i);
  out.push_back('"');
}

namespace {

// The sink gets the text in pieces of about this size.
constexpr std::size_t kFlushSize = 256 * 1024;

}  // namespace

void Encoder::flushIfLarge() {
  if (sink_ != nullptr && out_.size() >= kFlushSize) (void)finish();
}

Status Encoder::finish() {
  if (sink_ == nullptr) return ok();
  if (sinkStatus_) sinkStatus_ = sink_->write(out_);
  out_.clear();
  return sinkStatus_;
}

void Encoder::newline() {
  if (!indent_) return;
  out_.push_back('\n');
  out_.append(counts_.size() * 2, ' ');
}

void Encoder::element() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  newline();
}

void Encoder::key(std::string_view k) {
  if (counts_.back()++ > 0) out_.push_back(',');
  newline();
  appendString(out_, k);
  out_.append(indent_ ? ": " : ":");
  afterKey_ = true;
}

void Encoder::open(char c) {
  element();
  out_.push_back(c);
  counts_.push_back(0);
}

void Encoder::close(char c) {
  int count = counts_.back();
  counts_.pop_back();
  if (count > 0) newline();
  out_.push_back(c);
}

void encodeValue(Encoder& e, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: e.null(); break;
    case Value::Kind::Bool: e.boolean(v.boolean); break;
    case Value::Kind::Integer: e.integer(v.integer); break;
    case Value::Kind::Unsigned: e.raw(std::to_string(v.unsignedValue)); break;
    case Value::Kind::Float: e.raw(v.text); break;
    case Value::Kind::String: e.string(v.text); break;
    case Value::Kind::Array:
      e.beginArray();
      for (const auto& item : v.items) encodeValue(e, item);
      e.endArray();
      break;
    case Value::Kind::Object:
      e.beginObject();
      for (const auto& [key, member] : v.members) {
        e.key(key);
        encodeValue(e, member);
      }
      e.endObject();
      break;
  }
}

}  // namespace vorn::json
