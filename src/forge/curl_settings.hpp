#pragma once

#include <string>

#include "forge/curl_api.hpp"

namespace vorn {

// What the HTTP client takes from the process's environment, read once per
// client: the CAs of SSL_CERT_FILE and SSL_CERT_DIR, which replace the
// system's, and the hosts that never go through a proxy (NO_PROXY or
// no_proxy, and always loopback).
class EnvironmentSettings {
 public:
  static EnvironmentSettings read();

  // Sets TLS verification with those CAs, and the proxy exceptions.
  void apply(HandleOptions& o) const;

 private:
  std::string caFile_;
  std::string caDir_;
  std::string noProxy_;
};

}  // namespace vorn
