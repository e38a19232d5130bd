#include "core/url.hpp"

#include "core/quote.hpp"

namespace vorn {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Percent-decodes s; in a host only escapes of non-ASCII bytes make sense and
// every ASCII byte must be one that a host may hold.
Result<std::string> unescape(std::string_view s, bool host) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHexDigit(s[i + 1]) || !isHexDigit(s[i + 2])) {
        return fail("invalid URL escape " + quote(s.substr(i, 3)));
      }
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
      continue;
    }
    if (host && static_cast<unsigned char>(c) < 0x80) {
      bool allowed = isAlpha(c) || isDigit(c);
      switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
        case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
        case '[': case ']': case '<': case '>': case '"':
          allowed = true;
          break;
        default:
          break;
      }
      if (!allowed) return fail("invalid character " + quote(std::string_view(&s[i], 1)) + " in host name");
    }
    out.push_back(c);
  }
  return out;
}

bool validPort(std::string_view port) {
  // ":" alone is an empty port, which is allowed.
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return fail("missing ']' in host");
    std::string_view port = host.substr(close + 1);
    if (!validPort(port)) return fail("invalid port " + quote(port) + " after host");
    return unescape(host, true);
  }
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon);
    if (!validPort(port)) return fail("invalid port " + quote(port) + " after host");
  }
  return unescape(host, true);
}

}  // namespace

Result<parsedURL> parseURL(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail("invalid control character in URL");
  }
  parsedURL u;
  std::string_view rest = text;

  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    auto fragment = unescape(rest.substr(hash + 1), false);
    if (!fragment) return std::unexpected(fragment.error());
    u.fragment = *fragment;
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
    std::string_view authority = rest.substr(2);
    std::string_view path;
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      path = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view hostPart = authority;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto user = unescape(authority.substr(0, at), false);
      if (!user) return std::unexpected(user.error());
      u.user = *user;
      hostPart = authority.substr(at + 1);
    }
    auto host = parseHost(hostPart);
    if (!host) return std::unexpected(host.error());
    u.host = *host;
    rest = path;
  }

  auto path = unescape(rest, false);
  if (!path) return std::unexpected(path.error());
  u.path = *path;
  return u;
}

}  // namespace vorn
