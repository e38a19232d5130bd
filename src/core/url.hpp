#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace vorn {

// A URL split into its parts: scheme (lower case), user information, host
// (a name decoded, an IPv6 literal as written) with its ":port" when given, the path with percent-escapes
// decoded, the raw query and the fragment. An opaque URL ("mailto:x") has an
// empty host.
struct parsedURL {
  std::string scheme;
  std::string user;
  std::string host;
  std::string path;
  std::string rawQuery;
  std::string fragment;
};

// The text with every byte for which `keep` is false written as "%" and two
// upper-case hexadecimal digits.
template <class Keep>
std::string percentEncode(std::string_view s, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// No error when the text, as it stands, can be a host name: only letters,
// digits, "-", ".", "_", "~", the sub-delims and UTF-8 characters other than
// white space; no escapes, no "@", ":", "/" or anything else. The host of an
// scp-like remote is checked with it, since it becomes the host of every
// endpoint URL: "a@b" there would name host b.
Status checkHostName(std::string_view host);

// Parses a URL or a reference without scheme; the authority strictly, as RFC
// 3986 reads it. Fails on text that is no URL: control characters, a scheme
// that starts with ":", a first path segment with ":" when there is no
// scheme, a character that the user information or the host cannot hold
// (a second "@", a backslash, a blank, ...), a percent-escape of an ASCII
// byte in the host (only "%25" before an IPv6 zone), a host that is not
// UTF-8 once decoded, an IPv6 literal that is no IPv6 address, a port that is
// not all digits, a bad percent-escape.
Result<parsedURL> parseURL(std::string_view text);

// The absolute URL that `ref` (a redirect's Location) names, read against the
// absolute URL `base` as references are resolved (RFC 3986, 5.2), except that
// dot segments stay as written: a request goes to the path the server named.
// Bytes that a URL cannot hold as they are (controls, the blank, non-ASCII)
// are percent-escaped; the fragment is dropped.
std::string resolveReference(std::string_view base, std::string_view ref);

// The origin of an absolute URL: its scheme, host and port, the port
// given even when it is the scheme's default ("https://host:443"); empty
// when the URL does not parse. Two URLs of one origin reach one server.
std::string urlOrigin(std::string_view url);

// `text` with its percent-escapes decoded; nullopt when a "%" is not
// followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text);

// `text` (a message that may quote URLs anywhere in it) with the password
// of every URL's user information replaced by "***": after each "://", up
// to the first "/", "?", "#", quote or white space, the part between the
// first ":" and the last "@".
std::string redactURLsIn(std::string_view text);

// The text of a URL or remote for a message, with the password of its user
// information replaced by "***" ("https://user:***@host/o/r",
// "user:***@host:o/r"); text with none is returned as it is. It need not be
// a valid URL: texts that fail to parse are the ones quoted in errors.
std::string redactURL(std::string_view text);

}  // namespace vorn
