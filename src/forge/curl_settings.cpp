#include "forge/curl_settings.hpp"

#include <cstdlib>

namespace vorn {

namespace {

std::string envOr(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(lower); v != nullptr && *v != '\0') return v;
  return "";
}

}  // namespace

EnvironmentSettings EnvironmentSettings::read() {
  EnvironmentSettings e;
  const char* caFile = std::getenv("SSL_CERT_FILE");
  const char* caDir = std::getenv("SSL_CERT_DIR");
  e.caFile_ = caFile != nullptr ? caFile : "";
  e.caDir_ = caDir != nullptr ? caDir : "";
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
  if (!caFile_.empty() || !caDir_.empty()) {
    // Either variable replaces the system's CAs rather than adding to them.
    o.set<CURLOPT_CAINFO>(caFile_.empty() ? nullptr : caFile_.c_str());
    o.set<CURLOPT_CAPATH>(caDir_.empty() ? nullptr : caDir_.c_str());
  }
  o.set<CURLOPT_NOPROXY>(noProxy_.c_str());
}

}  // namespace vorn
