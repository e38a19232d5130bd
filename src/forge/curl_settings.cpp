#include "forge/curl_settings.hpp"

#include <cstdlib>

#include "core/io.hpp"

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

}  // namespace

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
