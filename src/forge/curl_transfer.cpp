#include "forge/curl_transfer.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>

#include "app/defaults.hpp"
#include "core/quote.hpp"

namespace vorn {

namespace {

// The most a reply body may hold once decoded. A compressed reply can
// inflate a thousandfold: a forge that sends a bomb gets an error, not the
// machine's memory.
constexpr std::size_t kMaxReplyBody = 256u << 20;
constexpr const char* kReplyTooLarge = "reply body larger than 256 MiB";

// TCP keep-alive: the first probe after this many seconds without traffic,
// then one every kProbeInterval seconds; after kProbeCount unanswered probes
// the connection is given up (about a minute and a half for a peer that is
// gone). A live peer answers the probes, however long its reply takes.
constexpr long kProbeIdle = 30;
constexpr long kProbeInterval = 10;
constexpr int kProbeCount = 6;

constexpr long kConnectTimeoutMs = 30000;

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

// The status code of a status line ("HTTP/1.1 101 Switching Protocols",
// "HTTP/2 103"); 0 when it holds none.
int statusCode(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  std::string_view digits = line.substr(space + 1, 3);
  int code = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.size() != 3) return 0;
  return code;
}

bool isSuccess(int code) { return code >= 200 && code <= 299; }

// A body announced as large gets its room at once rather than by doubling
// (a 50 MiB log archive would otherwise be copied several times over). What a
// server announces is only trusted up to a bound.
void reserveBody(Transfer& t, std::string_view contentLength) {
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(contentLength.data(), contentLength.data() + contentLength.size(), length);
  if (ec != std::errc() || end != contentLength.data() + contentLength.size()) return;
  t.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, kMaxReplyBody)));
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
    const bool sunk = t->sink != nullptr && isSuccess(statusCode(t->statusLine));
    if (!sunk && name.size() == 14 && ::strncasecmp(name.data(), "Content-Length", 14) == 0) reserveBody(*t, value);
    t->headers.push_back({std::string(name), std::string(value)});
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view piece(data, size * n);
  if (t->sink != nullptr && isSuccess(statusCode(t->statusLine))) {
    if (t->sunk + piece.size() > kMaxReplyBody) {
      t->bodyTooLarge = true;
      return 0;  // ends the transfer
    }
    if (auto written = t->sink->write(piece); !written) {
      t->sinkFailure = written.error();
      return 0;
    }
    t->sunk += piece.size();
    return piece.size();
  }
  if (t->body.size() + piece.size() > kMaxReplyBody) {
    t->bodyTooLarge = true;
    std::string().swap(t->body);
    return 0;  // ends the transfer
  }
  t->body.append(piece);
  return piece.size();
}

// A context cancelled from another thread (a tool host's cancellation) ends
// the transfer; libcurl asks at least once a second. So does the rate rule.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->done()) return 1;
  if (!t->bodyArriving) return 0;
  const TimePoint now = t->ctx->now();
  if (!t->windowFrom) {
    t->windowFrom = now;
    t->windowAt = received;
  } else if (now - *t->windowFrom >= kRateWindow) {
    if (received - t->windowAt < kRateBytes) {
      t->tooSlow = true;
      return 1;  // ends the transfer
    }
    t->windowFrom = now;
    t->windowAt = received;
  }
  return 0;
}

// Sees the reply's bytes as they come off the connection, before chunked
// framing is taken off (libcurl's other counts see only the body): the rate
// rule starts with the first of them. Nothing is kept; what is sent, the
// token among it, is not looked at.
int onDebug(CURL*, curl_infotype type, char*, std::size_t, void* user) {
  if (type == CURLINFO_DATA_IN) static_cast<Transfer*>(user)->bodyArriving = true;
  return 0;
}

// libcurl sets idle time and interval itself; the probe count only on the socket.
int setProbeCount(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) {
    int count = kProbeCount;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  }
  return CURL_SOCKOPT_OK;
}

// Whether the HTTP/2 reply that `h` received ended only because its
// connection did, short of the length it announced (or announcing none).
// libcurl 7.88 takes such a stream for complete: a DATA frame over the
// maximum frame size makes nghttp2 close the connection, and the reply
// read as an empty 200. Asked while the handle still holds its connection.
bool cutShortWithItsConnection(const CurlAPI& c, CURL* h) {
  long version = 0;
  curl_socket_t socket = CURL_SOCKET_BAD;
  curl_off_t announced = -1;
  curl_off_t received = 0;
  if (c.easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) != CURLE_OK || version != CURL_HTTP_VERSION_2_0) {
    return false;
  }
  // A connection that outlives the transfer carried a stream that ended.
  if (c.easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket != CURL_SOCKET_BAD) return false;
  // A reply as long as it said it would be is whole, however the connection ended.
  c.easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  c.easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &received);
  return announced < 0 || received < announced;
}

// Why a transfer that libcurl ended with `rc` failed: the context's end,
// "stalled: no data received for %d seconds", the rate rule's text,
// "unexpected %s reply", "reply body larger than 256 MiB", the sink's error,
// or libcurl's own text.
Error transferFailure(const CurlAPI& c, CURLcode rc, const Transfer& t, std::chrono::seconds stallLimit) {
  if (auto err = t.ctx->err()) return *err;
  if (auto left = t.ctx->remaining();
      rc == CURLE_OPERATION_TIMEDOUT && left && *left <= std::chrono::milliseconds(20)) {
    return Error{kDeadlineExceeded, ErrorKind::DeadlineExceeded};
  }
  if (rc == CURLE_OPERATION_TIMEDOUT && Clock::now() - t.started >= stallLimit) {
    // The connect time-out is far shorter, so a time-out this late is the stall limit's.
    return Error{"stalled: no data received for " + std::to_string(stallLimit.count()) + " seconds"};
  }
  if (t.tooSlow) {
    return Error{"too slow: less than " + std::to_string(kRateBytes / 1024) + " KiB received in " +
                 std::to_string(kRateWindow.count()) + " seconds"};
  }
  if (t.refusedInterim != 0) return Error{"unexpected " + httpStatusText(t.statusLine, t.refusedInterim) + " reply"};
  if (t.bodyTooLarge) return Error{kReplyTooLarge};
  if (t.sinkFailure) return Error{t.sinkFailure->message};
  return Error{t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : std::string(c.easy_strerror(rc))};
}

}  // namespace

Status setTransferOptions(HandleOptions& o, Transfer& t, const Context& ctx, std::chrono::seconds stallLimit) {
  long timeoutMs = 0;
  if (const auto remaining = ctx.remaining()) {
    // Rounded up, so that libcurl gives up at the deadline, not just before it.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*remaining).count();
    if (left <= 0) return fail(ErrorKind::DeadlineExceeded, kDeadlineExceeded);
    timeoutMs = static_cast<long>(left);
  }
  t.ctx = &ctx;
  o.set<CURLOPT_NOSIGNAL>(1L);
  o.set<CURLOPT_ERRORBUFFER>(t.errorBuffer);
  o.set<CURLOPT_CONNECTTIMEOUT_MS>(kConnectTimeoutMs);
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
  o.set<CURLOPT_LOW_SPEED_TIME>(static_cast<long>(stallLimit.count()));
  t.started = Clock::now();
  o.set<CURLOPT_VERBOSE>(1L);
  o.set<CURLOPT_DEBUGFUNCTION>(onDebug);
  o.set<CURLOPT_DEBUGDATA>(&t);
  o.set<CURLOPT_NOPROGRESS>(0L);
  o.set<CURLOPT_XFERINFOFUNCTION>(onProgress);
  o.set<CURLOPT_XFERINFODATA>(&t);
  o.set<CURLOPT_HEADERFUNCTION>(onHeader);
  o.set<CURLOPT_HEADERDATA>(&t);
  o.set<CURLOPT_WRITEFUNCTION>(onBody);
  o.set<CURLOPT_WRITEDATA>(&t);
  return ok();
}

TransferEnd transferEnd(const CurlAPI& c, CURL* h, CURLcode rc, const Transfer& t, std::chrono::seconds stallLimit) {
  TransferEnd end;
  end.code = HandleOptions(c, h).get<CURLINFO_RESPONSE_CODE>();
  if (rc == CURLE_OK) {
    if (t.headersDone && cutShortWithItsConnection(c, h)) {
      end.failure.message = "the HTTP/2 connection closed before the reply ended";
    }
    return end;
  }
  end.failure = transferFailure(c, rc, t, stallLimit);
  end.failed = end.code <= 0 || !t.headersDone;
  return end;
}

void setRequestOptions(HandleOptions& o, const CurlAPI& c, Transfer& t, const httpRequest& request,
                       const std::string& method, const std::string& url, Authorization auth) {
  for (const auto& hdr : request.headers) {
    if (auth == Authorization::Withhold && ::strcasecmp(hdr.name.c_str(), "Authorization") == 0) continue;
    t.requestHeaders = c.slist_append(t.requestHeaders, (hdr.name + ": " + hdr.value).c_str());
  }
  // No "Expect: 100-continue" round trip for request bodies.
  t.requestHeaders = c.slist_append(t.requestHeaders, "Expect:");
  t.userAgent = std::string("vorn/") + kVersion;
  o.set<CURLOPT_URL>(url.c_str());
  o.set<CURLOPT_HTTPHEADER>(t.requestHeaders);
  o.set<CURLOPT_USERAGENT>(t.userAgent.c_str());
  o.set<CURLOPT_PROTOCOLS_STR>("https,http");
  o.set<CURLOPT_FOLLOWLOCATION>(0L);
  o.set<CURLOPT_ACCEPT_ENCODING>("");
  // The path goes out as written, on this hop as on every other: the dry
  // run shows ".../repos/../x/issues", and that is where the request goes,
  // not to the ".../x/issues" that removing dot segments would make of it.
  o.set<CURLOPT_PATH_AS_IS>(1L);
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
}

Status checkRequestHeaders(const httpRequest& request) {
  for (const auto& h : request.headers) {
    if (h.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return fail("invalid header field value for " + quote(h.name));
    }
  }
  return ok();
}

void releaseTransfer(const CurlAPI& c, Transfer& t) {
  c.slist_free_all(t.requestHeaders);
  t.requestHeaders = nullptr;
}

std::optional<std::string_view> locationOf(const Transfer& t) {
  for (const auto& hdr : t.headers) {
    if (::strcasecmp(hdr.name.c_str(), "Location") != 0) continue;
    std::string_view location = hdr.value;
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    return location;
  }
  return std::nullopt;
}

std::unique_ptr<Reader> receivedBody(std::string data, Error failure) {
  return std::make_unique<ReceivedBody>(std::move(data), std::move(failure));
}

}  // namespace vorn
