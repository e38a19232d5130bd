#pragma once

#include <string>
#include <vector>

#include "core/error.hpp"
#include "forge/curl_api.hpp"

namespace vorn {

// What the HTTP client takes from the process's environment, read once per
// client: the CAs of SSL_CERT_FILE and SSL_CERT_DIR, which replace the
// system's, and the hosts that never go through a proxy (NO_PROXY or
// no_proxy, and always loopback).
class EnvironmentSettings {
 public:
  // The settings as the environment gives them. SSL_CERT_FILE is read here,
  // and only when it is a regular file, opened without waiting (a FIFO
  // there would hold every request): "read SSL_CERT_FILE: %w" otherwise.
  static Result<EnvironmentSettings> read();

  // Sets TLS verification with those CAs, and the proxy exceptions. The
  // settings must outlive the transfers: libcurl reads the CA file's
  // content where it is.
  void apply(HandleOptions& o) const;

  // `text` (libcurl's or OpenSSL's, which quote what they were given) with
  // every password it holds masked as "***": the password of each URL's
  // user information, and that of each proxy the environment names, in
  // whatever form the text quotes it (as written, percent-decoded).
  std::string masked(std::string text) const;

 private:
  std::vector<std::string> proxySecrets_;  // the proxies' passwords, in each form
  bool replaceCAs_ = false;
  std::string caFileContent_;  // SSL_CERT_FILE's certificates; empty when it is unset
  std::string caDir_;
  std::string noProxy_;
};

}  // namespace vorn
