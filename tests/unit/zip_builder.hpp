#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testkit {

// One entry of an archive assembled byte by byte, so that every header field
// can be made to lie.
struct RawEntry {
  std::string name;
  std::string content;  // what the entry holds once decompressed
  bool deflate = false;
  std::uint8_t host = 3;
  std::uint32_t attributes = 0100644u << 16;
  std::uint16_t method = 0xFFFF;     // default: stored or deflate
  std::optional<std::string> data;   // the bytes stored, when not made from content
  std::optional<std::uint32_t> crc;  // header claims; default: the truth
  std::optional<std::uint32_t> size;
};

inline void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline std::uint32_t crcOf(std::string_view s) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Raw deflate data; with `flushed`, the stream is left open after a full
// flush, so that copies of it can be chained.
inline std::string deflateRaw(std::string_view s, bool flushed = false) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(s.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flushed ? Z_FULL_FLUSH : Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A ZIP archive of the entries in the order given: local headers and data,
// the central directory, the end record (no ZIP64, no comment).
inline std::string zipOf(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    const std::string data = e.data ? *e.data : e.deflate ? deflateRaw(e.content) : e.content;
    const std::uint16_t method = e.method != 0xFFFF ? e.method : e.deflate ? 8 : 0;
    const std::uint32_t crc = e.crc ? *e.crc : crcOf(e.content);
    const std::uint32_t size = e.size ? *e.size : static_cast<std::uint32_t>(e.content.size());
    const auto offset = static_cast<std::uint32_t>(out.size());
    auto common = [&](std::string& h) {
      put16(h, 20);  // version needed
      put16(h, 0);   // flags
      put16(h, method);
      put16(h, 0);       // time
      put16(h, 0x0021);  // date: 1980-01-01
      put32(h, crc);
      put32(h, static_cast<std::uint32_t>(data.size()));
      put32(h, size);
      put16(h, static_cast<std::uint32_t>(e.name.size()));
      put16(h, 0);  // extra field
    };
    put32(out, 0x04034b50);
    common(out);
    out += e.name;
    out += data;

    put32(central, 0x02014b50);
    put16(central, (std::uint32_t{e.host} << 8) | 20);
    common(central);
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, e.attributes);
    put32(central, offset);
    central += e.name;
  }
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

}  // namespace vorn::testkit
