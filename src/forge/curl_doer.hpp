#pragma once

#include <chrono>
#include <memory>

#include "app/http.hpp"

namespace vorn {

// The program's HTTP client on libcurl, which is loaded when the first
// request is sent: the commands that never reach the network never load it.
// One connection per host for the client, reused for every request (one TLS
// handshake a run); the requests of a doTogether batch share it as HTTP/2
// streams when the handshake chose HTTP/2, and otherwise go in turn, each
// sent only once the reply before it was delivered and wanted;
// TLS always verified (SSL_CERT_FILE / SSL_CERT_DIR replace the system's CAs);
// proxies from the environment, loopback never proxied; GET follows up to 10
// https redirects, writes follow only 307/308; Authorization never goes to
// another host or port; compressed replies decoded; paths sent as written,
// dot segments included, on every hop; 30 s connect timeout; the context's
// deadline bounds each request; TCP keep-alive probes end a request whose
// peer has gone away, one that receives no byte for kStallLimit fails with
// "stalled: no data received for %d seconds", and one whose body comes
// slower than the rate rule allows with "too slow: ..." (curl_transfer.hpp).
// An interim reply other than 100 Continue (an unasked-for 101 Switching
// Protocols) fails with "unexpected %s reply". libcurl's and OpenSSL's texts
// never show a password, a proxy's included.
// startLoading loads libcurl on a thread of its own, so that the loading
// overlaps the git queries that come before the first request.
std::shared_ptr<httpDoer> newDefaultHTTPClient();

// How long a request may go without receiving a byte before it is given up.
inline constexpr std::chrono::seconds kStallLimit{120};

// The same client with another stall limit (whole seconds, at least one).
std::shared_ptr<httpDoer> newHTTPClient(std::chrono::seconds stallLimit);

// For the start of main, before any thread: keeps GnuTLS, which libcurl's
// LDAP and RTMP support pull in and this program never calls (only http and
// https are enabled), from setting itself up when libcurl loads; that set-up
// costs every network command about a millisecond. Child processes do not
// inherit the setting.
void prepareHTTPLibraryLoading();

}  // namespace vorn
