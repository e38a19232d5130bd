#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/http.hpp"
#include "forge/curl_api.hpp"

namespace vorn {

// One transfer of the HTTP client: one hop of one request on a libcurl
// handle. It receives the status line, headers and body through its
// callbacks, within its limits, and says why it ended when it failed.

// What one transfer delivered, and the state its callbacks keep. It must
// stay where it is while libcurl runs the transfer.
struct Transfer {
  std::string statusLine;    // the last status line, without CRLF
  bool headersDone = false;  // the final reply's header block ended
  std::vector<httpHeader> headers;
  std::string body;
  bool bodyTooLarge = false;         // the body passed the limit and was dropped
  int refusedInterim = 0;            // an interim status other than 100 that ended the transfer
  Writer* sink = nullptr;            // where a 2xx reply's body goes, when the request names one
  std::uint64_t sunk = 0;            // bytes written to the sink
  std::optional<Error> sinkFailure;  // the sink's write error, which ended the transfer
  const Context* ctx = nullptr;      // ends the transfer when it is done
  Clock::time_point started;
  // The rate rule: once the reply's body has begun to arrive (its first
  // byte as sent, framing included), each kRateWindow brings kRateBytes.
  bool bodyArriving = false;
  std::optional<TimePoint> windowFrom;  // on the context's clock
  curl_off_t windowAt = 0;              // body bytes received when the window began
  bool tooSlow = false;                 // the rate rule ended the transfer
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  curl_slist* requestHeaders = nullptr;  // freed by releaseTransfer
  std::string userAgent;
};

// Whether a hop's request carries the Authorization header it was given.
enum class Authorization { Send, Withhold };

// Sets what the hop sends: `method` to `url` (the path as written, dot
// segments included), the request's headers (Authorization only when told
// to send it), its body, the User-Agent; compressed replies accepted;
// redirects left to the caller.
void setRequestOptions(HandleOptions& o, const CurlAPI& c, Transfer& t, const httpRequest& request,
                       const std::string& method, const std::string& url, Authorization auth);

// The invalid header of a request, refused before anything is sent: a line
// break in a value would smuggle further header lines into the request. The
// value itself is never quoted: it may be the token.
Status checkRequestHeaders(const httpRequest& request);

// Frees what setRequestOptions allocated, once the transfer is out of libcurl.
void releaseTransfer(const CurlAPI& c, Transfer& t);

// How slowly a reply may arrive once its body has begun: at least
// kRateBytes in every kRateWindow, or the transfer is given up ("too slow:
// less than 1 KiB received in 30 seconds"). A forge that drips a byte at a
// time, or sends framing that is never body (an endless chunk extension),
// holds no request for long; one that sends nothing at all meets the stall
// limit instead.
inline constexpr curl_off_t kRateBytes = 1024;
inline constexpr std::chrono::seconds kRateWindow{30};

// Sets the options of `t`'s transfer on its handle: the callbacks that fill
// `t` (a 2xx body to t.sink when it has one), its limits (the connect
// time-out, the context's deadline, keep-alive probes, the stall limit,
// the rate rule, the body limit) and the context's cancellation. Error (of kind
// DeadlineExceeded): "context deadline exceeded" when the deadline passed.
Status setTransferOptions(HandleOptions& o, Transfer& t, const Context& ctx, std::chrono::seconds stallLimit);

// How a transfer ended: the reply's status code (0 without one), and its
// failure (empty message: none), which is the request's when no reply's
// headers came (`failed`), else that of the reply's body: the context's end,
// "stalled: no data received for %d seconds", the rate rule's text,
// "unexpected %s reply", "reply body larger than 256 MiB", the sink's error,
// libcurl's own text, or "the HTTP/2 connection closed before the reply
// ended".
struct TransferEnd {
  long code = 0;
  bool failed = false;
  Error failure;
};

// The end of the transfer that libcurl ended with `rc` on handle `h`, read
// while the handle still holds its connection.
TransferEnd transferEnd(const CurlAPI& c, CURL* h, CURLcode rc, const Transfer& t, std::chrono::seconds stallLimit);

// The Location header of the reply, trailing blanks removed; nullopt
// without one.
std::optional<std::string_view> locationOf(const Transfer& t);

// A reply body read in full during the transfer, or one that broke off with
// `failure` (empty message: it did not).
std::unique_ptr<Reader> receivedBody(std::string data, Error failure);

}  // namespace vorn
