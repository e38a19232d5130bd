#include "core/url.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

// The authority follows RFC 3986 (3.2): user information, host and port each
// hold only the characters their grammar allows, and non-ASCII characters
// only as an IRI allows them (RFC 3987 "ucschar", as UTF-8). A percent-escape
// in a host may stand only for a non-ASCII byte: an escaped ASCII byte would
// let the host hide a ":", a "/" or a NUL that the decoded name then carries
// into every request. The one exception is "%25", which introduces the zone
// of an IPv6 address (RFC 6874). The path, the query and the fragment are
// read leniently: any byte but a control character, with well-formed escapes.

namespace vorn {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

// The non-ASCII characters that an IRI's authority may hold (RFC 3987
// "ucschar"): no C1 controls, private-use characters or non-characters.
bool isUcsChar(char32_t r) {
  if (r >= 0xA0 && r <= 0xD7FF) return true;
  if ((r >= 0xF900 && r <= 0xFDCF) || (r >= 0xFDF0 && r <= 0xFFEF)) return true;
  if (r >= 0x10000 && r <= 0xEFFFD) return (r & 0xFFFF) <= 0xFFFD && !(r >= 0xE0000 && r < 0xE1000);
  return false;
}

// The length of the escape at s[i] ("%" and two hex digits), or an error.
Result<std::size_t> escapeAt(std::string_view s, std::size_t i) {
  if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) {
    return fail("invalid URL escape " + quote(s.substr(i, 3)));
  }
  return 3;
}

char escapedByte(std::string_view s, std::size_t i) {
  return static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
}

// The size of the non-ASCII character at s[i] when it is one that an
// authority may hold, else 0.
std::size_t ucsCharAt(std::string_view s, std::size_t i) {
  auto d = decodeRune(s, i);
  if (d.size == 1 || !isUcsChar(d.rune)) return 0;
  return static_cast<std::size_t>(d.size);
}

// Percent-decodes a path, query or fragment.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    TRY(escapeAt(s, i));
    out.push_back(escapedByte(s, i));
    i += 2;
  }
  return out;
}

// userinfo = *( unreserved / pct-encoded / sub-delims / ":" ); decoded.
Result<std::string> parseUserInfo(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      TRY_ASSIGN(const std::size_t length, escapeAt(s, i));
      i += length;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t n = ucsCharAt(s, i);
      if (n == 0) return fail("invalid character in user information");
      i += n;
    } else if (isUnreserved(c) || isSubDelim(c) || c == ':') {
      ++i;
    } else {
      return fail("invalid character " + quote(std::string_view(&c, 1)) + " in user information");
    }
  }
  return unescape(s);
}

// What a host text may hold besides escapes: a host name (reg-name) also
// the sub-delims, an IPv6 zone only unreserved characters.
enum class HostText { Name, Zone };

// A host name or an IPv6 zone, decoded: escapes only for non-ASCII bytes,
// and the result UTF-8.
Result<std::string> decodeHostName(std::string_view s, HostText kind) {
  const bool subDelims = kind == HostText::Name;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      TRY(escapeAt(s, i));
      char b = escapedByte(s, i);
      if (static_cast<unsigned char>(b) < 0x80) return fail("invalid URL escape " + quote(s.substr(i, 3)) + " in host");
      out.push_back(b);
      i += 2;
    } else if (static_cast<unsigned char>(c) >= 0x80 || isUnreserved(c) || (subDelims && isSubDelim(c))) {
      out.push_back(c);
    } else {
      return fail("invalid character " + quote(std::string_view(&c, 1)) + " in host name");
    }
  }
  for (std::size_t i = 0; i < out.size();) {
    if (static_cast<unsigned char>(out[i]) < 0x80) {
      ++i;
      continue;
    }
    // No host name holds white space, and a remote's host is trimmed of it:
    // kept, it would make one URL name two servers.
    std::size_t n = ucsCharAt(out, i);
    if (n == 0 || isSpace(decodeRune(out, i).rune)) return fail("invalid character in host name " + quote(s));
    i += n;
  }
  return out;
}

// IP-literal = "[" IPv6address [ "%25" ZoneID ] "]", kept as written: with
// its "%25", the literal reads the same when the server is put into an
// endpoint URL again. IPvFuture names no host that can be reached and is
// refused.
Result<std::string> parseIPLiteral(std::string_view literal) {
  std::string_view address = literal.substr(1, literal.size() - 2);
  if (auto pct = address.find('%'); pct != std::string_view::npos) {
    std::string_view zone = address.substr(pct);
    if (!zone.starts_with("%25") || zone.size() == 3) return fail("invalid IPv6 zone in host " + quote(literal));
    TRY(decodeHostName(zone.substr(3), HostText::Zone));
    address = address.substr(0, pct);
  }
  in6_addr addr{};
  if (::inet_pton(AF_INET6, std::string(address).c_str(), &addr) != 1) {
    return fail("invalid IPv6 address " + quote(address) + " in host");
  }
  return std::string(literal);
}

// True when the text starts with a scheme and its ":".
bool hasScheme(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (isAlpha(s[i]) || (i > 0 && (isDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')))) {
    ++i;
  }
  return i > 0 && i < s.size() && s[i] == ':';
}

// port = *DIGIT, after a ":"; ":" alone is an empty port, which is allowed.
bool validPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// host [ ":" port ]: a host name decoded, an IP literal and the port as written.
Result<std::string> parseHost(std::string_view hostPort) {
  std::string_view host = hostPort;
  std::string_view port;
  if (hostPort.starts_with('[')) {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    host = hostPort.substr(0, close + 1);
    port = hostPort.substr(close + 1);
  } else if (auto colon = hostPort.find(':'); colon != std::string_view::npos) {
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon);
  }
  if (!validPort(port)) return fail("invalid port " + quote(port) + " after host");
  TRY_ASSIGN(const std::string decoded,
             host.starts_with('[') ? parseIPLiteral(host) : decodeHostName(host, HostText::Name));
  return decoded + std::string(port);
}

}  // namespace

Status checkHostName(std::string_view host) {
  if (host.empty()) return fail("empty host name");
  if (host.find('%') != std::string_view::npos) return fail("invalid character \"%\" in host name");
  TRY(decodeHostName(host, HostText::Name));
  return ok();
}

Result<parsedURL> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail("invalid control character in URL");
  }
  parsedURL u;
  std::string_view rest = text;

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    TRY_ASSIGN(u.fragment, unescape(rest.substr(hash + 1)));
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      for (char s : rest.substr(0, i)) u.scheme.push_back(static_cast<char>(s >= 'A' && s <= 'Z' ? s + 32 : s));
      rest = rest.substr(i + 1);
    }
    break;
  }

  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!rest.empty() && rest[0] != '/' && !u.scheme.empty()) {
    return u;  // opaque: no host
  }
  if (u.scheme.empty()) {
    auto slash = rest.find('/');
    if (rest.substr(0, slash).find(':') != std::string_view::npos) {
      return fail("first path segment in URL cannot contain colon");
    }
  }

  if (rest.starts_with("//")) {
    // The authority ends at the first "/" (the query and fragment are gone
    // already); neither user information nor host may hold an "@", so a
    // second one makes no URL.
    std::string_view authority = rest.substr(2);
    std::string_view path;
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      path = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view hostPart = authority;
    if (auto at = authority.find('@'); at != std::string_view::npos) {
      TRY_ASSIGN(u.user, parseUserInfo(authority.substr(0, at)));
      hostPart = authority.substr(at + 1);
    }
    TRY_ASSIGN(u.host, parseHost(hostPart));
    rest = path;
  }

  TRY_ASSIGN(u.path, unescape(rest));
  return u;
}

std::string resolveReference(std::string_view base, std::string_view ref) {
  ref = ref.substr(0, ref.find('#'));
  base = base.substr(0, base.find('#'));
  const auto authority = base.find("://");
  const std::size_t pathStart =
      std::min(base.find_first_of("/?", authority == std::string_view::npos ? 0 : authority + 3), base.size());
  const std::size_t queryStart = std::min(base.find('?', pathStart), base.size());
  std::string target;
  if (hasScheme(ref)) {
    target = ref;
  } else if (ref.starts_with("//")) {
    target = std::string(base.substr(0, base.find(':') + 1)).append(ref);
  } else if (ref.starts_with('/')) {
    target = std::string(base.substr(0, pathStart)).append(ref);
  } else if (ref.empty()) {
    target = base;
  } else if (ref.starts_with('?')) {
    target = std::string(base.substr(0, queryStart)).append(ref);
  } else {
    // Merged with the base path up to its last "/" ("/" when the path is empty).
    std::string_view dir = base.substr(pathStart, queryStart - pathStart);
    auto slash = dir.rfind('/');
    dir = slash == std::string_view::npos ? "/" : dir.substr(0, slash + 1);
    target = std::string(base.substr(0, pathStart)).append(dir).append(ref);
  }
  return percentEncode(target, [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

std::optional<std::string> percentDecoded(std::string_view text) {
  auto decoded = unescape(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::string redactURLsIn(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (auto scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", scheme + 3)) {
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(text.find_first_of("/?#'\" \t\r\n", start), text.size());
    const auto at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) continue;
    const auto colon = text.substr(start, at).find(':');
    if (colon == std::string_view::npos) continue;
    out.append(text.substr(from, start + colon + 1 - from)).append("***");
    from = start + at;
  }
  out.append(text.substr(from));
  return out;
}

std::string urlOrigin(std::string_view url) {
  auto u = parseURL(url);
  if (!u) return "";
  std::string host = u->host;
  if (host.find(':') == std::string::npos || (host.front() == '[' && host.back() == ']')) {
    host += u->scheme == "https" ? ":443" : ":80";
  }
  return u->scheme + "://" + host;
}

std::string redactURL(std::string_view text) {
  // The authority runs from after "://" (or the start, for an scp-like
  // remote) to the first "/", "?" or "#"; its user information ends at its
  // last "@", and a password follows the first ":" in it.
  const auto scheme = text.find("://");
  const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const auto at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  const auto colon = text.substr(start, at).find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, start + colon + 1));
  out.append("***").append(text.substr(start + at));
  return out;
}

}  // namespace vorn
