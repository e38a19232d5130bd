#include "forge/curl_doer.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "core/environment.hpp"
#include "core/quote.hpp"
#include "core/try.hpp"
#include "core/url.hpp"
#include "forge/curl_api.hpp"
#include "forge/curl_settings.hpp"
#include "forge/curl_transfer.hpp"

namespace vorn {

namespace {

// A URL as error texts quote it: a password in it masked.
std::string shownURL(const std::string& url) { return quote(redactURL(url)); }

bool followsRedirect(const std::string& method, long code) {
  if (code == 307 || code == 308) return true;
  // A write is never turned into a GET that would then report success.
  return method == "GET" && (code == 301 || code == 302 || code == 303);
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

  void startLoading() override { startCurlLoading(); }
  void settleLoading() override { settleCurlLoading(); }

 private:
  // What one hop's transfer refers to while libcurl runs it.
  struct Hop {
    Transfer transfer;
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

  // What a hop's transfer delivered, once it is out of the multi handle.
  struct Outcome {
    std::unique_ptr<Hop> hop;
    long code = 0;
    Error bodyFailure;     // the reply broke off after its headers (empty message: it did not)
    std::string redirect;  // where a 3xx reply points
  };

  // Runs a batch: starts each request as the protocol allows, turns each
  // ended hop into a reply or the next hop, and delivers in order.
  void run(std::span<const httpRequest> requests, const httpDeliver& deliver) {
    inOrderDelivery delivery(requests.size(), deliver);
    auto api = loadCurl();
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
        Status started = begin(slots[i], i, requests[i], ready, slots.size() > 1);
        if (!started) delivery.complete(i, std::unexpected(started.error()));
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

  // Checks request `i` of the batch and starts its first hop in slot `s`.
  Status begin(Slot& s, std::size_t i, const httpRequest& request, const Status& ready, bool batch) {
    TRY(checkRequestHeaders(request));
    TRY(ready);
    s.request = &request;
    s.handle = handles_[i];
    s.first = urlOrigin(request.url);
    s.method = request.method;
    s.url = request.url;
    s.watchConnection = batch;
    return start(s);
  }

  // Called when a transfer has its connection, before its request is sent:
  // whether that connection carries several requests at once.
  static int onConnected(void* user, char*, char*, int, int) {
    auto* hop = static_cast<Hop*>(user);
    bool h2 = negotiatedHTTP2(*hop->owner->api_, hop->handle);
    hop->owner->multiplexing_ = h2 ? Multiplexing::Yes : Multiplexing::No;
    return CURL_PREREQFUNC_OK;
  }

  // The library, the multi handle, a handle for each request of a batch,
  // and the settings from the environment, read once.
  Status setUp(const CurlAPI* api, std::size_t count) {
    api_ = api;
    if (multi_ == nullptr) {
      multi_ = api_->multi_init();
      if (multi_ == nullptr) return fail("initialise libcurl handle");
      MultiOptions m(*api_, multi_);
      m.set<CURLMOPT_MAX_HOST_CONNECTIONS>(1L);
      m.set<CURLMOPT_PIPELINING>(CURLPIPE_MULTIPLEX);
    }
    // Read once; a failure fails every request, never falls back on the
    // system's CAs.
    if (!environment_) environment_ = EnvironmentSettings::read();
    TRY(*environment_);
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
    releaseTransfer(*api_, s.live->transfer);
    s.live.reset();
  }

  // A hop's transfer has ended: the reply, a failure, or nullopt when the
  // next hop of a redirect is under way.
  std::optional<Result<httpResponse>> finish(Slot& s, CURLcode rc) {
    TRY_ASSIGN(Outcome out, ended(s, rc));
    Transfer& t = out.hop->transfer;
    if (out.bodyFailure.message.empty() && followsRedirect(s.method, out.code) && !out.redirect.empty()) {
      TRY(redirect(s, out.code, out.redirect));
      return std::nullopt;
    }
    httpResponse response;
    response.statusCode = static_cast<int>(out.code);
    response.status = httpStatusText(t.statusLine, response.statusCode);
    response.headers = std::move(t.headers);
    response.body = receivedBody(std::move(t.body), out.bodyFailure);
    return response;
  }

  // Starts the hop to `next`, where a reply with status `code` pointed,
  // when the redirect rules allow it.
  Status redirect(Slot& s, long code, const std::string& next) {
    const std::string where = s.method + " " + shownURL(s.url) + ": ";
    if (s.hop >= 10) return fail(where + "stopped after 10 redirects");
    if (!next.starts_with("https://")) return fail(where + "refused redirect to non-https URL " + shownURL(next));
    // A target that is no URL to our reading (an escaped host, a
    // backslash before an "@") might name another host to libcurl.
    if (auto target = parseURL(next); !target || target->host.empty()) {
      return fail(where + "refused redirect to invalid URL " + shownURL(next));
    }
    if (code == 303) s.method = "GET";
    s.url = next;
    ++s.hop;
    return start(s);
  }

  // Sets up the slot's handle for its next hop and adds it to the multi handle.
  Status start(Slot& s) {
    const httpRequest& request = *s.request;
    const std::string& method = s.method;
    const std::string& url = s.url;
    const bool sendAuth = urlOrigin(url) == s.first;
    CURL* h = s.handle;
    const CurlAPI& c = *api_;
    // Reset clears the previous request's options; the connection and TLS
    // session caches survive it.
    c.easy_reset(h);
    HandleOptions o(c, h);

    auto hop = std::make_unique<Hop>();
    if (auto set = setTransferOptions(o, hop->transfer, request.ctx, stallLimit_); !set) {
      return fail(set.error().kind, method + " " + shownURL(url) + ": " + set.error().message);
    }
    hop->transfer.sink = request.bodySink;
    // The token never goes to another origin than the first request's.
    setRequestOptions(o, c, hop->transfer, request, method, url,
                      sendAuth ? Authorization::Send : Authorization::Withhold);
    // The requests of a batch wait for the connection being made rather than
    // open one each: over HTTP/2 they become streams on it.
    o.set<CURLOPT_PIPEWAIT>(1L);
    if (s.watchConnection) {
      hop->owner = this;
      hop->handle = h;
      o.set<CURLOPT_PREREQFUNCTION>(onConnected);
      o.set<CURLOPT_PREREQDATA>(hop.get());
    }
    (*environment_)->apply(o);

    if (CURLMcode mc = c.multi_add_handle(multi_, h); mc != CURLM_OK) {
      releaseTransfer(c, hop->transfer);
      return fail(method + " " + shownURL(url) + ": " + c.multi_strerror(mc));
    }
    s.live = std::move(hop);
    return ok();
  }

  // What the hop's transfer delivered, the handle out of the multi handle.
  Result<Outcome> ended(Slot& s, CURLcode rc) {
    Outcome out;
    out.hop = std::move(s.live);
    const Transfer& t = out.hop->transfer;
    TransferEnd end = transferEnd(*api_, s.handle, rc, t, stallLimit_);
    api_->multi_remove_handle(multi_, s.handle);
    releaseTransfer(*api_, out.hop->transfer);
    // libcurl and OpenSSL quote what they were given: a proxy's password
    // among it never reaches a document.
    end.failure.message = (*environment_)->masked(std::move(end.failure.message));
    if (end.failed) return fail(end.failure.kind, s.method + " " + shownURL(s.url) + ": " + end.failure.message);
    out.code = end.code;
    out.bodyFailure = std::move(end.failure);
    // The Location is resolved here, not by libcurl, which would remove its
    // dot segments: the next hop goes to the path the server named.
    if (auto location = locationOf(t)) out.redirect = resolveReference(s.url, *location);
    return out;
  }

  const CurlAPI* api_ = nullptr;
  CURLM* multi_ = nullptr;
  std::vector<CURL*> handles_;  // the first serves single requests; a batch takes one per request
  std::optional<Result<EnvironmentSettings>> environment_;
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
