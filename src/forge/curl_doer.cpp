#include "forge/curl_doer.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/defaults.hpp"
#include "core/dynamic_library.hpp"
#include "core/environment.hpp"
#include "core/huge_pages.hpp"
#include "core/quote.hpp"
#include "core/url.hpp"

namespace vorn {

namespace {

// The entry points of libcurl that the client uses, resolved with dlopen.
struct CurlAPI {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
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

Result<const CurlAPI*> loadCurl() {
  return loadLibraryOnce<CurlAPI>("libcurl", "libcurl.so.4", [](DynamicLibrary& lib, CurlAPI& api) -> Status {
    lib.bind(api.global_init, "curl_global_init");
    lib.bind(api.easy_init, "curl_easy_init");
    lib.bind(api.easy_setopt, "curl_easy_setopt");
    lib.bind(api.easy_perform, "curl_easy_perform");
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
    if (auto found = lib.status(); !found) return found;
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("load libcurl: global initialisation failed");
    return ok();
  });
}

// The one entry point of OpenSSL the client asks, with the library that
// libcurl has loaded already: the protocol a TLS handshake settled on.
struct SslAPI {
  void (*get0_alpn_selected)(const void*, const unsigned char**, unsigned int*);
};

Result<const SslAPI*> loadSsl() {
  return loadLibraryOnce<SslAPI>("libssl", "libssl.so.3", [](DynamicLibrary& lib, SslAPI& api) -> Status {
    lib.bind(api.get0_alpn_selected, "SSL_get0_alpn_selected");
    return ok();
  });
}

// Whether the TLS connection of a transfer chose HTTP/2 (ALPN "h2"), so that
// further requests can share it as streams; false when that cannot be told.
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

  template <CURLINFO I>
    requires((I & CURLINFO_TYPEMASK) == CURLINFO_LONG)
  long get() {
    long value = 0;
    c_.easy_getinfo(h_, I, &value);
    return value;
  }

 private:
  const CurlAPI& c_;
  CURL* h_;
};

// libcurl's loading, started at most once: by startLoading on a thread
// of its own, or else by the first request, which then does it itself.
std::shared_future<Result<const CurlAPI*>> curlLoading(std::launch policy) {
  static std::once_flag once;
  static std::shared_future<Result<const CurlAPI*>> loading;
  std::call_once(once, [&] { loading = std::async(policy, loadCurl).share(); });
  return loading;
}

// Whether startLoading began the loading on a thread of its own.
std::atomic<bool>& prefetched() {
  static std::atomic<bool> started = false;
  return started;
}

// A body that was read in full during the transfer, or that broke off.
class ReceivedBody final : public Reader {
 public:
  ReceivedBody(std::string data, Error failure) : data_(std::move(data)), failure_(std::move(failure)) {}
  Result<std::string> readAll() override {
    if (!failure_.message.empty()) return std::unexpected(failure_);
    return std::exchange(data_, std::string());
  }
  std::string receivedBeforeFailure() override { return data_; }

 private:
  std::string data_;
  Error failure_;
};

// What one transfer delivered.
struct Transfer {
  std::string statusLine;    // the last status line, without CRLF
  bool headersDone = false;  // the final reply's header block ended
  std::vector<httpHeader> headers;
  std::string body;
  bool bodyTooLarge = false;         // the body passed kMaxReplyBody and was dropped
  int refusedInterim = 0;            // an interim status other than 100 that ended the transfer
  Writer* sink = nullptr;            // where a 2xx reply's body goes, when the request names one
  std::uint64_t sunk = 0;            // bytes written to the sink
  std::optional<Error> sinkFailure;  // the sink's write error, which ended the transfer
};

// The most a reply body may hold once decoded. A compressed reply can
// inflate a thousandfold: a forge that sends a bomb gets an error, not the
// machine's memory.
constexpr std::size_t kMaxReplyBody = 256u << 20;
constexpr const char* kReplyTooLarge = "reply body larger than 256 MiB";

// A body announced as large gets its room at once rather than by doubling
// (a 50 MiB log archive would otherwise be copied several times over). What a
// server announces is only trusted up to a bound.
void reserveBody(Transfer& t, std::string_view contentLength) {
  constexpr std::uint64_t kMaxReserve = 256ull << 20;
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(contentLength.data(), contentLength.data() + contentLength.size(), length);
  if (ec != std::errc() || end != contentLength.data() + contentLength.size()) return;
  t.body.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)));
  adviseHugePages(t.body.data(), t.body.capacity());
}

// The status code of a status line ("HTTP/1.1 101 Switching Protocols",
// "HTTP/2 103"), 0 when it holds none.
int statusCode(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view digits = line.substr(space + 1, 3);
  int code = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() != 3) return 0;
  return code;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply or the next hop starts afresh.
    t->statusLine = line;
    t->headers.clear();
    t->headersDone = false;
    t->body.clear();
    // No request asks to switch protocols, nor for any interim reply but
    // 100 Continue. After an unasked-for 101 libcurl would read the rest of
    // the connection as the body, waiting for a close that may never come.
    if (int code = statusCode(line); code > 100 && code < 200) {
      t->refusedInterim = code;
      return 0;  // ends the transfer
    }
  } else if (line.empty()) {
    t->headersDone = true;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    std::string_view name = line.substr(0, colon);
    // A body that goes to a sink needs no room here.
    const int code = statusCode(t->statusLine);
    const bool sunk = t->sink != nullptr && code >= 200 && code <= 299;
    if (!sunk && name.size() == 14 && ::strncasecmp(name.data(), "Content-Length", 14) == 0) reserveBody(*t, value);
    t->headers.push_back({std::string(name), std::string(value)});
  }
  return size * n;
}

int abortWhenDone(void* ctx, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(ctx)->done() ? 1 : 0;
}

int statusCode(std::string_view line);

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (const int code = statusCode(t->statusLine); t->sink != nullptr && code >= 200 && code <= 299) {
    if (t->sunk + size * n > kMaxReplyBody) {
      t->bodyTooLarge = true;
      return 0;  // ends the transfer
    }
    if (auto written = t->sink->write(std::string_view(data, size * n)); !written) {
      t->sinkFailure = written.error();
      return 0;
    }
    t->sunk += size * n;
    return size * n;
  }
  if (t->body.size() + size * n > kMaxReplyBody) {
    t->bodyTooLarge = true;
    std::string().swap(t->body);
    return 0;  // ends the transfer
  }
  t->body.append(data, size * n);
  return size * n;
}

// The origin (scheme, host and port) of a URL, for deciding whether the
// Authorization header may follow a redirect.
std::string origin(const std::string& url) {
  auto u = parseURL(url);
  if (!u) return "";
  std::string host = u->host;
  if (host.find(':') == std::string::npos || (host.front() == '[' && host.back() == ']')) {
    host += u->scheme == "https" ? ":443" : ":80";
  }
  return u->scheme + "://" + host;
}

std::string envOr(const char* upper, const char* lower) {
  if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv(lower); v != nullptr && *v != '\0') return v;
  return "";
}

// TCP keep-alive: the first probe after this many seconds without traffic,
// then one every kProbeInterval seconds; after kProbeCount unanswered probes
// the connection is given up (about a minute and a half for a peer that is
// gone). A live peer answers the probes, however long its reply takes.
constexpr long kProbeIdle = 30;
constexpr long kProbeInterval = 10;
constexpr int kProbeCount = 6;

// libcurl sets idle time and interval itself; the probe count only on the socket.
int setProbeCount(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    int count = kProbeCount;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  }
  return CURL_SOCKOPT_OK;
}

// A URL as error texts quote it: a password in it masked.
std::string shownURL(const std::string& url) { return quote(redactURL(url)); }

bool followsRedirect(const std::string& method, long code) {
  if (code == 307 || code == 308) return true;
  // A write is never turned into a GET that would then report success.
  return method == "GET" && (code == 301 || code == 302 || code == 303);
}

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

// The invalid header of a request, refused before anything is sent: a line
// break in a value would smuggle further header lines into the request. The
// value itself is never quoted: it may be the token.
Status checkHeaders(const httpRequest& request) {
  for (const auto& h : request.headers) {
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("invalid header field value for " + quote(h.name));
    }
  }
  return ok();
}

// Every transfer runs on one multi handle, which keeps the connection (and
// the name cache) between them: one connection per host, shared by the
// requests of a batch as HTTP/2 streams, or in turn over HTTP/1.1, so that a
// batch never costs a second handshake.
class CurlDoer final : public httpDoer {
 public:
  explicit CurlDoer(std::chrono::seconds stallLimit) : stallLimit_(stallLimit) {}
  ~CurlDoer() override {
    // The handles are out of the multi handle whenever no batch runs.
    for (CURL* h : handles_) api_->easy_cleanup(h);
    if (multi_ != nullptr) api_->multi_cleanup(multi_);
  }

  Result<httpResponse> Do(const httpRequest& request) override {
    std::optional<Result<httpResponse>> reply;
    run(std::span<const httpRequest>(&request, 1), [&](std::size_t, Result<httpResponse> r) {
      reply = std::move(r);
      return true;
    });
    if (!reply) return fail(request.method + " " + shownURL(request.url) + ": no reply");
    return std::move(*reply);
  }

  void doTogether(std::span<const httpRequest> requests, const httpDeliver& deliver) override {
    run(requests, deliver);
  }

  void startLoading() override {
    prefetched() = true;
    (void)curlLoading(std::launch::async);
  }

  void settleLoading() override {
    if (prefetched()) curlLoading(std::launch::async).wait();
  }

 private:
  struct Outcome {
    Transfer transfer;
    long code = 0;
    Error bodyFailure;     // the reply broke off after its headers (empty message: it did not)
    std::string redirect;  // where a 3xx reply points
  };

  // What one hop's transfer refers to while libcurl runs it.
  struct Hop {
    Outcome out;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    std::string userAgent;
    std::string caFile;
    std::string caDir;
    std::string noProxy;
    Clock::time_point started;
    CurlDoer* owner = nullptr;  // for the connection callback
    CURL* handle = nullptr;
  };

  // One request of a batch: where its hops have got to.
  struct Slot {
    const httpRequest* request = nullptr;
    CURL* handle = nullptr;
    std::string first;  // the first request's origin
    std::string method;
    std::string url;
    int hop = 0;
    bool watchConnection = false;  // a batch waits to learn whether its connection multiplexes
    std::unique_ptr<Hop> live;     // the transfer in flight; null when there is none
  };

  void run(std::span<const httpRequest> requests, const httpDeliver& deliver) {
    inOrderDelivery delivery(requests.size(), deliver);
    auto api = curlLoading(std::launch::deferred).get();
    Status ready = api ? setUp(*api, requests.size()) : Status(std::unexpected(api.error()));
    // Learnt afresh from the connection the batch's first request gets.
    multiplexing_ = Multiplexing::Unknown;

    std::vector<Slot> slots(requests.size());
    std::size_t next = 0;  // the first request not yet started
    auto inFlight = [&] {
      return std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return s.live != nullptr; });
    };
    // Over HTTP/1.1 a request goes out only once the reply before it was
    // delivered and wanted, as if one after another; queued behind the
    // connection instead, it would be sent even when the one before it
    // failed. Over HTTP/2 the rest go out as soon as the connection shows it.
    auto mayStart = [&] {
      if (next >= slots.size() || delivery.stopped()) return false;
      return multiplexing_ == Multiplexing::Yes || !inFlight();
    };

    while (!delivery.stopped()) {
      while (mayStart()) {
        const std::size_t i = next++;
        const httpRequest& request = requests[i];
        Status checked = checkHeaders(request);
        if (checked && !ready) checked = ready;
        if (!checked) {
          delivery.complete(i, std::unexpected(checked.error()));
          continue;
        }
        Slot& s = slots[i];
        s.request = &request;
        s.handle = handles_[i];
        s.first = origin(request.url);
        s.method = request.method;
        s.url = request.url;
        s.watchConnection = slots.size() > 1;
        if (auto started = start(s); !started) delivery.complete(i, std::unexpected(started.error()));
      }
      if (delivery.stopped() || !inFlight()) break;

      int running = 0;
      if (CURLMcode mc = api_->multi_perform(multi_, &running); mc != CURLM_OK) {
        failAll(slots, delivery, api_->multi_strerror(mc));
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = api_->multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        // The result is read before the handle leaves the multi handle.
        CURLcode rc = msg->data.result;
        CURL* done = msg->easy_handle;
        for (std::size_t i = 0; i < slots.size(); ++i) {
          if (slots[i].handle != done || slots[i].live == nullptr) continue;
          if (auto reply = finish(slots[i], rc); reply && !delivery.complete(i, std::move(*reply))) break;
        }
        if (delivery.stopped()) break;
      }
      if (delivery.stopped()) break;
      // A request that may go out now goes out before the wait.
      if (running > 0 && !mayStart()) {
        // libcurl wakes earlier when its own timers say so; once a second at
        // the least, the transfers' progress callbacks see a cancellation.
        if (CURLMcode mc = api_->multi_poll(multi_, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
          failAll(slots, delivery, api_->multi_strerror(mc));
          break;
        }
      }
    }
    // What is still in flight is not wanted: its transfers are dropped.
    for (auto& s : slots) drop(s);
  }

  // Called when a transfer has its connection, before its request is sent:
  // whether that connection carries several requests at once.
  static int onConnected(void* user, char*, char*, int, int) {
    auto* hop = static_cast<Hop*>(user);
    bool h2 = negotiatedHTTP2(*hop->owner->api_, hop->handle);
    hop->owner->multiplexing_ = h2 ? Multiplexing::Yes : Multiplexing::No;
    return CURL_PREREQFUNC_OK;
  }

  // The library, the multi handle and a handle for each request of a batch.
  Status setUp(const CurlAPI* api, std::size_t count) {
    api_ = api;
    if (multi_ == nullptr) {
      multi_ = api_->multi_init();
      if (multi_ == nullptr) return fail("initialise libcurl handle");
      MultiOptions m(*api_, multi_);
      m.set<CURLMOPT_MAX_HOST_CONNECTIONS>(1L);
      m.set<CURLMOPT_PIPELINING>(CURLPIPE_MULTIPLEX);
    }
    while (handles_.size() < count) {
      CURL* h = api_->easy_init();
      if (h == nullptr) return fail("initialise libcurl handle");
      handles_.push_back(h);
    }
    return ok();
  }

  // Ends the slots in flight with a failure of the multi handle.
  void failAll(std::vector<Slot>& slots, inOrderDelivery& delivery, const char* cause) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].live == nullptr) continue;
      std::string message = slots[i].method + " " + shownURL(slots[i].url) + ": " + cause;
      drop(slots[i]);
      if (!delivery.complete(i, fail(message))) return;
    }
  }

  void drop(Slot& s) {
    if (s.live == nullptr) return;
    api_->multi_remove_handle(multi_, s.handle);
    api_->slist_free_all(s.live->headers);
    s.live.reset();
  }

  // A hop's transfer has ended: the reply, a failure, or nullopt when the
  // next hop of a redirect is under way.
  std::optional<Result<httpResponse>> finish(Slot& s, CURLcode rc) {
    auto outcome = ended(s, rc);
    if (!outcome) return std::unexpected(outcome.error());
    auto& [t, code, failure, next] = *outcome;
    if (failure.message.empty() && followsRedirect(s.method, code) && !next.empty()) {
      const std::string& url = s.url;
      const std::string& method = s.method;
      if (s.hop >= 10) return fail(method + " " + shownURL(url) + ": stopped after 10 redirects");
      if (!next.starts_with("https://")) {
        return fail(method + " " + shownURL(url) + ": refused redirect to non-https URL " + shownURL(next));
      }
      // A target that is no URL to our reading (an escaped host, a
      // backslash before an "@") might name another host to libcurl.
      if (auto target = parseURL(next); !target || target->host.empty()) {
        return fail(method + " " + shownURL(url) + ": refused redirect to invalid URL " + shownURL(next));
      }
      if (code == 303) s.method = "GET";
      s.url = next;
      ++s.hop;
      if (auto started = start(s); !started) return std::unexpected(started.error());
      return std::nullopt;
    }
    httpResponse response;
    response.statusCode = static_cast<int>(code);
    response.status = httpStatusText(t.statusLine, response.statusCode);
    response.headers = std::move(t.headers);
    response.body = std::make_unique<ReceivedBody>(std::move(t.body), failure);
    return response;
  }

  // Sets up the slot's handle for its next hop and adds it to the multi handle.
  Status start(Slot& s) {
    const httpRequest& request = *s.request;
    const std::string& method = s.method;
    const std::string& url = s.url;
    const bool sendAuth = origin(url) == s.first;
    CURL* h = s.handle;
    const CurlAPI& c = *api_;
    // Reset clears the previous request's options; the connection and TLS
    // session caches survive it.
    c.easy_reset(h);
    HandleOptions o(c, h);

    long timeoutMs = 0;
    const auto remaining = request.ctx.remaining();
    if (remaining) {
      // Rounded up, so that libcurl gives up at the deadline, not just before it.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*remaining).count();
      if (left <= 0) return fail(ErrorKind::DeadlineExceeded, method + " " + shownURL(url) + ": " + kDeadlineExceeded);
      timeoutMs = static_cast<long>(left);
    }

    auto hop = std::make_unique<Hop>();
    for (const auto& hdr : request.headers) {
      if (!sendAuth && ::strcasecmp(hdr.name.c_str(), "Authorization") == 0) continue;
      hop->headers = c.slist_append(hop->headers, (hdr.name + ": " + hdr.value).c_str());
    }
    // No "Expect: 100-continue" round trip for request bodies.
    hop->headers = c.slist_append(hop->headers, "Expect:");

    hop->userAgent = std::string("vorn/") + kVersion;
    o.set<CURLOPT_URL>(url.c_str());
    o.set<CURLOPT_NOSIGNAL>(1L);
    o.set<CURLOPT_ERRORBUFFER>(hop->errorBuffer);
    o.set<CURLOPT_HTTPHEADER>(hop->headers);
    o.set<CURLOPT_USERAGENT>(hop->userAgent.c_str());
    o.set<CURLOPT_PROTOCOLS_STR>("https,http");
    o.set<CURLOPT_FOLLOWLOCATION>(0L);
    o.set<CURLOPT_ACCEPT_ENCODING>("");
    // The requests of a batch wait for the connection being made rather than
    // open one each: over HTTP/2 they become streams on it.
    o.set<CURLOPT_PIPEWAIT>(1L);
    if (s.watchConnection) {
      hop->owner = this;
      hop->handle = h;
      o.set<CURLOPT_PREREQFUNCTION>(onConnected);
      o.set<CURLOPT_PREREQDATA>(hop.get());
    }
    // The path goes out as written, on this hop as on every other: the dry
    // run shows ".../repos/../x/issues", and that is where the request goes,
    // not to the ".../x/issues" that removing dot segments would make of it.
    o.set<CURLOPT_PATH_AS_IS>(1L);
    o.set<CURLOPT_CONNECTTIMEOUT_MS>(30000L);
    // No overall time-out without a deadline; keep-alive probes notice a
    // peer that has gone away while the reply is awaited.
    o.set<CURLOPT_TIMEOUT_MS>(timeoutMs);
    o.set<CURLOPT_TCP_KEEPALIVE>(1L);
    o.set<CURLOPT_TCP_KEEPIDLE>(kProbeIdle);
    o.set<CURLOPT_TCP_KEEPINTVL>(kProbeInterval);
    o.set<CURLOPT_SOCKOPTFUNCTION>(setProbeCount);
    // A live peer that sends nothing at all is not waited for without end
    // either: less than a byte a second over the whole stall limit ends the
    // request (time-outs are libcurl's only other use of this error code).
    o.set<CURLOPT_LOW_SPEED_LIMIT>(1L);
    o.set<CURLOPT_LOW_SPEED_TIME>(static_cast<long>(stallLimit_.count()));
    hop->started = Clock::now();
    o.set<CURLOPT_SSL_VERIFYPEER>(1L);
    o.set<CURLOPT_SSL_VERIFYHOST>(2L);
    const char* caFileEnv = std::getenv("SSL_CERT_FILE");
    const char* caDirEnv = std::getenv("SSL_CERT_DIR");
    hop->caFile = caFileEnv != nullptr ? caFileEnv : "";
    hop->caDir = caDirEnv != nullptr ? caDirEnv : "";
    if (!hop->caFile.empty() || !hop->caDir.empty()) {
      // Either variable replaces the system's CAs rather than adding to them.
      o.set<CURLOPT_CAINFO>(hop->caFile.empty() ? nullptr : hop->caFile.c_str());
      o.set<CURLOPT_CAPATH>(hop->caDir.empty() ? nullptr : hop->caDir.c_str());
    }
    // Loopback never goes through a proxy, whatever the environment says.
    hop->noProxy = envOr("NO_PROXY", "no_proxy");
    if (hop->noProxy != "*") {
      if (!hop->noProxy.empty()) hop->noProxy += ",";
      hop->noProxy += "localhost,127.0.0.0/8,::1";
    }
    o.set<CURLOPT_NOPROXY>(hop->noProxy.c_str());
    // A context cancelled from another thread (a tool host's cancellation)
    // ends the transfer; libcurl asks at least once a second.
    o.set<CURLOPT_NOPROGRESS>(0L);
    o.set<CURLOPT_XFERINFOFUNCTION>(abortWhenDone);
    o.set<CURLOPT_XFERINFODATA>(&request.ctx);
    o.set<CURLOPT_HEADERFUNCTION>(onHeader);
    o.set<CURLOPT_HEADERDATA>(&hop->out.transfer);
    o.set<CURLOPT_WRITEFUNCTION>(onBody);
    o.set<CURLOPT_WRITEDATA>(&hop->out.transfer);
    hop->out.transfer.sink = request.bodySink;

    if (method == "GET" && !request.body) {
      o.set<CURLOPT_HTTPGET>(1L);
    } else {
      // The body stays owned by the request, alive through the transfer.
      static const std::string kNoBody;
      const std::string& body = request.body ? *request.body : kNoBody;
      o.set<CURLOPT_POSTFIELDSIZE_LARGE>(static_cast<curl_off_t>(body.size()));
      o.set<CURLOPT_POSTFIELDS>(body.data());
      if (method != "POST") o.set<CURLOPT_CUSTOMREQUEST>(method.c_str());
    }

    if (CURLMcode mc = c.multi_add_handle(multi_, h); mc != CURLM_OK) {
      c.slist_free_all(hop->headers);
      return fail(method + " " + shownURL(url) + ": " + c.multi_strerror(mc));
    }
    s.live = std::move(hop);
    return ok();
  }

  // What the hop's transfer delivered, the handle out of the multi handle.
  Result<Outcome> ended(Slot& s, CURLcode rc) {
    const httpRequest& request = *s.request;
    const std::string& method = s.method;
    const std::string& url = s.url;
    const CurlAPI& c = *api_;
    std::unique_ptr<Hop> hop = std::move(s.live);
    c.multi_remove_handle(multi_, s.handle);
    c.slist_free_all(hop->headers);
    Outcome& out = hop->out;
    out.code = HandleOptions(c, s.handle).get<CURLINFO_RESPONSE_CODE>();

    if (rc != CURLE_OK) {
      Error detail;
      if (auto err = request.ctx.err()) {
        detail = *err;
      } else if (auto left = request.ctx.remaining();
                 rc == CURLE_OPERATION_TIMEDOUT && left && *left <= std::chrono::milliseconds(20)) {
        detail = Error{kDeadlineExceeded, ErrorKind::DeadlineExceeded};
      } else if (rc == CURLE_OPERATION_TIMEDOUT && Clock::now() - hop->started >= stallLimit_) {
        // The connect time-out is far shorter, so a time-out this late is the stall limit's.
        detail.message = "stalled: no data received for " + std::to_string(stallLimit_.count()) + " seconds";
      } else if (out.transfer.refusedInterim != 0) {
        detail.message =
            "unexpected " + httpStatusText(out.transfer.statusLine, out.transfer.refusedInterim) + " reply";
      } else if (out.transfer.bodyTooLarge) {
        detail.message = kReplyTooLarge;
      } else if (out.transfer.sinkFailure) {
        detail.message = out.transfer.sinkFailure->message;
      } else {
        detail.message = hop->errorBuffer[0] != '\0' ? std::string(hop->errorBuffer) : std::string(c.easy_strerror(rc));
      }
      if (out.code > 0 && out.transfer.headersDone) {
        out.bodyFailure = detail;
        return std::move(out);
      }
      return fail(detail.kind, method + " " + shownURL(url) + ": " + detail.message);
    }
    // The Location is resolved here, not by libcurl, which would remove its
    // dot segments: the next hop goes to the path the server named.
    for (const auto& hdr : out.transfer.headers) {
      if (::strcasecmp(hdr.name.c_str(), "Location") == 0) {
        std::string_view location = hdr.value;
        while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
        out.redirect = resolveReference(url, location);
        break;
      }
    }
    return std::move(out);
  }

  const CurlAPI* api_ = nullptr;
  CURLM* multi_ = nullptr;
  std::vector<CURL*> handles_;  // the first serves single requests; a batch takes one per request
  std::chrono::seconds stallLimit_;
  // Whether the connection of the batch under way multiplexes requests.
  enum class Multiplexing { Unknown, Yes, No };
  Multiplexing multiplexing_ = Multiplexing::Unknown;
};

}  // namespace

std::shared_ptr<httpDoer> newDefaultHTTPClient() { return std::make_shared<CurlDoer>(kStallLimit); }

std::shared_ptr<httpDoer> newHTTPClient(std::chrono::seconds stallLimit) {
  return std::make_shared<CurlDoer>(stallLimit);
}

void prepareHTTPLibraryLoading() { setForThisProcess("GNUTLS_NO_IMPLICIT_INIT", "1"); }

}  // namespace vorn
