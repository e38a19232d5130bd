#pragma once

#include <memory>

#include "app/http.hpp"

namespace vorn {

// The program's HTTP client on libcurl, which is loaded when the first
// request is sent: the commands that never reach the network never load it.
// One handle per client, reused for every request (one TLS handshake a run);
// TLS always verified (SSL_CERT_FILE / SSL_CERT_DIR replace the system's CAs);
// proxies from the environment, loopback never proxied; GET follows up to 10
// https redirects, writes follow only 307/308; Authorization never goes to
// another host or port; compressed replies decoded; paths sent as written,
// dot segments included, on every hop; 30 s connect timeout; the context's
// deadline bounds each request, and without one there is no time-out, but
// TCP keep-alive probes end a request whose peer has gone away.
std::shared_ptr<httpDoer> newDefaultHTTPClient();

// Starts loading libcurl on a thread of its own when `client` is the
// program's client, so that the loading overlaps the git queries that come
// before the first request; that request then waits for it. No-op for any
// other client.
void prefetchHTTPLibrary(const httpDoer& client);

// For the start of main, before any thread: keeps GnuTLS, which libcurl's
// LDAP and RTMP support pull in and this program never calls (only http and
// https are enabled), from setting itself up when libcurl loads; that set-up
// costs every network command about a millisecond. Child processes do not
// inherit the setting.
void prepareHTTPLibraryLoading();

// Waits until a loading that prefetchHTTPLibrary started has ended, so that
// no thread is still inside the loader when the process exits (an action may
// fail before its first request). No-op otherwise.
void settleHTTPLibrary(const httpDoer& client);

}  // namespace vorn
