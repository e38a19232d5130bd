#include "forge/curl_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/io.hpp"
#include "core/url.hpp"

namespace vorn {

namespace {

// A bundle of all the world's roots is a few hundred KiB; libcurl takes
// no more than 8 MB of certificates from memory.
constexpr std::size_t kMaxCAFile = std::size_t{4} << 20;

std::string envOr(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(lower); v != nullptr && *v != '\0') return v;
  return "";
}

// The proxy variables libcurl reads, for https and http URLs.
constexpr const char* kProxyVariables[] = {"HTTPS_PROXY", "https_proxy", "http_proxy", "ALL_PROXY", "all_proxy"};

// The password of a proxy setting ("http://user:secret@host:port", the
// scheme optional), as written: from the first ":" of the user information
// to its last "@", whatever lies between (a "/", a blank).
std::string proxyPassword(std::string_view proxy) {
  const auto scheme = proxy.find("://");
  const std::string_view rest = scheme == std::string_view::npos ? proxy : proxy.substr(scheme + 3);
  const auto at = rest.rfind('@');
  if (at == std::string_view::npos) return "";
  const auto colon = rest.substr(0, at).find(':');
  if (colon == std::string_view::npos) return "";
  return std::string(rest.substr(colon + 1, at - colon - 1));
}

// `text` with each occurrence of `secret` replaced by "***".
void maskAll(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

}  // namespace

std::string EnvironmentSettings::masked(std::string text) const {
  // The proxies' own passwords first: a blank or a "/" in one would end a
  // URL as a search for URLs reads it.
  for (const auto& secret : proxySecrets_) maskAll(text, secret);
  return redactURLsIn(text);
}

Result<EnvironmentSettings> EnvironmentSettings::read() {
  EnvironmentSettings e;
  const char* caFile = std::getenv("SSL_CERT_FILE");
  const char* caDir = std::getenv("SSL_CERT_DIR");
  e.caDir_ = caDir != nullptr ? caDir : "";
  if (caFile != nullptr && *caFile != '\0') {
    auto content = readRegularFile(caFile, kMaxCAFile);
    if (!content) return wrap("read SSL_CERT_FILE", content.error());
    e.caFileContent_ = std::move(*content);
    e.replaceCAs_ = true;
  }
  e.replaceCAs_ = e.replaceCAs_ || !e.caDir_.empty();
  for (const char* name : kProxyVariables) {
    const char* proxy = std::getenv(name);
    if (proxy == nullptr) continue;
    std::string password = proxyPassword(proxy);
    if (password.empty()) continue;
    if (auto decoded = percentDecoded(password); decoded && *decoded != password) e.proxySecrets_.push_back(*decoded);
    e.proxySecrets_.push_back(std::move(password));
  }
  // Longest first: one password inside another is masked whole.
  std::ranges::sort(e.proxySecrets_, [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // Loopback never goes through a proxy, whatever the environment says.
  e.noProxy_ = envOr("NO_PROXY", "no_proxy");
  if (e.noProxy_ != "*") {
    if (!e.noProxy_.empty()) e.noProxy_ += ",";
    e.noProxy_ += "localhost,127.0.0.0/8,::1";
  }
  return e;
}

void EnvironmentSettings::apply(HandleOptions& o) const {
  o.set<CURLOPT_SSL_VERIFYPEER>(1L);
  o.set<CURLOPT_SSL_VERIFYHOST>(2L);
  if (replaceCAs_) {
    // Either variable replaces the system's CAs rather than adding to them.
    o.set<CURLOPT_CAINFO>(nullptr);
    o.set<CURLOPT_CAPATH>(caDir_.empty() ? nullptr : caDir_.c_str());
    if (!caFileContent_.empty()) {
      curl_blob blob{const_cast<char*>(caFileContent_.data()), caFileContent_.size(), CURL_BLOB_NOCOPY};
      o.set<CURLOPT_CAINFO_BLOB>(&blob);
    }
  }
  o.set<CURLOPT_NOPROXY>(noProxy_.c_str());
}

}  // namespace vorn
