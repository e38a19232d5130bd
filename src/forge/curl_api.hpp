#pragma once

#include <curl/curl.h>

#include "core/error.hpp"

namespace vorn {

// libcurl as the HTTP client sees it: the entry points it uses, resolved
// with dlopen the first time a request needs them, and typed setters for
// the options. Only the HTTP client includes this header.

// The entry points of libcurl that the client uses.
struct CurlAPI {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_reset)(CURL*);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  const char* (*multi_strerror)(CURLMcode);
};

// The loaded library, loaded at most once per process: by
// startCurlLoading on a thread of its own, or else here, by the first
// request. Errors: "load libcurl: ..." (the library or an entry point is
// missing, or its global initialisation failed), the same on every call.
Result<const CurlAPI*> loadCurl();

// Starts loading libcurl on a thread of its own, so that the loading
// overlaps the work before the first request.
void startCurlLoading();

// Waits until a loading that startCurlLoading began has ended; returns at
// once when none was begun.
void settleCurlLoading();

// Whether the TLS connection of handle `h` chose HTTP/2 (ALPN "h2"), asked
// of OpenSSL, which libcurl has loaded already; false when that cannot be
// told (another TLS library, no TLS yet).
bool negotiatedHTTP2(const CurlAPI& c, CURL* h);

// The options of one handle, set through typed setters: an option's number
// says which kind of value it takes, and a value of another kind does not
// compile (the variadic entry point would take anything).
class HandleOptions {
 public:
  HandleOptions(const CurlAPI& c, CURL* h) : c_(c), h_(h) {}

  template <CURLoption O>
    requires(O < CURLOPTTYPE_OBJECTPOINT)
  void set(long value) {
    c_.easy_setopt(h_, O, value);
  }

  // Strings, data pointers and header lists.
  template <CURLoption O>
    requires(O >= CURLOPTTYPE_OBJECTPOINT && O < CURLOPTTYPE_FUNCTIONPOINT)
  void set(const void* value) {
    c_.easy_setopt(h_, O, value);
  }

  template <CURLoption O, typename R, typename... Args>
    requires(O >= CURLOPTTYPE_FUNCTIONPOINT && O < CURLOPTTYPE_OFF_T)
  void set(R (*callback)(Args...)) {
    c_.easy_setopt(h_, O, callback);
  }

  template <CURLoption O>
    requires(O >= CURLOPTTYPE_OFF_T && O < CURLOPTTYPE_BLOB)
  void set(curl_off_t value) {
    c_.easy_setopt(h_, O, value);
  }

  template <CURLoption O>
    requires(O >= CURLOPTTYPE_BLOB && O < CURLOPTTYPE_BLOB + 10000)
  void set(const curl_blob* value) {
    c_.easy_setopt(h_, O, value);
  }

  template <CURLINFO I>
    requires((I & CURLINFO_TYPEMASK) == CURLINFO_LONG)
  long get() const {
    long value = 0;
    c_.easy_getinfo(h_, I, &value);
    return value;
  }

 private:
  const CurlAPI& c_;
  CURL* h_;
};

// The options of the multi handle, set through typed setters like a handle's.
class MultiOptions {
 public:
  MultiOptions(const CurlAPI& c, CURLM* m) : c_(c), m_(m) {}

  template <CURLMoption O>
    requires(O < CURLOPTTYPE_OBJECTPOINT)
  void set(long value) {
    c_.multi_setopt(m_, O, value);
  }

 private:
  const CurlAPI& c_;
  CURLM* m_;
};

}  // namespace vorn
