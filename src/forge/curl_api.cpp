#include "forge/curl_api.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <string_view>

#include "core/dynamic_library.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

Result<const CurlAPI*> bindCurl() {
  return loadLibraryOnce<CurlAPI>("libcurl", "libcurl.so.4", [](DynamicLibrary& lib, CurlAPI& api) -> Status {
    lib.bind(api.global_init, "curl_global_init");
    lib.bind(api.easy_init, "curl_easy_init");
    lib.bind(api.easy_setopt, "curl_easy_setopt");
    lib.bind(api.easy_getinfo, "curl_easy_getinfo");
    lib.bind(api.easy_reset, "curl_easy_reset");
    lib.bind(api.easy_cleanup, "curl_easy_cleanup");
    lib.bind(api.easy_strerror, "curl_easy_strerror");
    lib.bind(api.slist_append, "curl_slist_append");
    lib.bind(api.slist_free_all, "curl_slist_free_all");
    lib.bind(api.multi_init, "curl_multi_init");
    lib.bind(api.multi_setopt, "curl_multi_setopt");
    lib.bind(api.multi_add_handle, "curl_multi_add_handle");
    lib.bind(api.multi_remove_handle, "curl_multi_remove_handle");
    lib.bind(api.multi_perform, "curl_multi_perform");
    lib.bind(api.multi_poll, "curl_multi_poll");
    lib.bind(api.multi_info_read, "curl_multi_info_read");
    lib.bind(api.multi_cleanup, "curl_multi_cleanup");
    lib.bind(api.multi_strerror, "curl_multi_strerror");
    TRY(lib.status());
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("load libcurl: global initialisation failed");
    return ok();
  });
}

// The loading, started at most once: on a thread of its own by
// startCurlLoading, or else deferred, run by the first request that asks.
std::shared_future<Result<const CurlAPI*>> curlLoading(std::launch policy) {
  static std::once_flag once;
  static std::shared_future<Result<const CurlAPI*>> loading;
  std::call_once(once, [&] { loading = std::async(policy, bindCurl).share(); });
  return loading;
}

// Whether startCurlLoading began the loading on a thread of its own.
std::atomic<bool>& prefetched() {
  static std::atomic<bool> started = false;
  return started;
}

// The one entry point of OpenSSL the client asks: the protocol a TLS
// handshake settled on.
struct SslAPI {
  void (*get0_alpn_selected)(const void*, const unsigned char**, unsigned int*);
};

Result<const SslAPI*> loadSsl() {
  return loadLibraryOnce<SslAPI>("libssl", "libssl.so.3", [](DynamicLibrary& lib, SslAPI& api) -> Status {
    lib.bind(api.get0_alpn_selected, "SSL_get0_alpn_selected");
    return ok();
  });
}

}  // namespace

Result<const CurlAPI*> loadCurl() { return curlLoading(std::launch::deferred).get(); }

void startCurlLoading() {
  prefetched() = true;
  (void)curlLoading(std::launch::async);
}

void settleCurlLoading() {
  if (prefetched()) curlLoading(std::launch::async).wait();
}

// Asked when a batch's first request has its connection, before anything is
// sent. libcurl 7.88 says which protocol a connection speaks only once a
// reply has come, too late to let the rest of a batch go out as streams
// while still holding them back over HTTP/1.1. The probe is worth its two
// dozen lines: without it the rest of a batch would be queued behind the
// first request and sent whatever its reply, so over HTTP/1.1 a request
// would reach the forge after the failure that ended the run (a 401 with a
// rejected token, a 404), and the forge would no longer see exactly the
// requests that the same lookups made one after another send. Libraries
// other than OpenSSL answer false: the batch then goes in turn.
bool negotiatedHTTP2(const CurlAPI& c, CURL* h) {
  curl_tlssessioninfo* info = nullptr;
  if (c.easy_getinfo(h, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr) return false;
  if (info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) return false;
  auto ssl = loadSsl();
  if (!ssl) return false;
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  (*ssl)->get0_alpn_selected(info->internals, &protocol, &length);
  return protocol != nullptr && std::string_view(reinterpret_cast<const char*>(protocol), length) == "h2";
}

}  // namespace vorn
