#include "forge/curl_doer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace vorn {
namespace {

using namespace std::chrono_literals;

// A plain-HTTP server on loopback that answers one connection with fixed
// bytes and then holds the connection open for `hold`. `onRequest` runs once
// the request has arrived, before the reply goes out.
class OneShotServer {
 public:
  OneShotServer(std::string reply, std::chrono::milliseconds hold, std::function<void()> onRequest = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, reply = std::move(reply), hold, onRequest = std::move(onRequest)] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      received = request;
      if (onRequest) onRequest();
      if (!reply.empty()) (void)::write(conn, reply.data(), reply.size());
      std::this_thread::sleep_for(hold);
      ::close(conn);
    });
  }
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  std::string received;

 private:
  int fd_;
  int port_;
  std::thread thread_;
};

httpRequest get(const std::string& url, Context ctx = Context::background()) {
  httpRequest r;
  r.ctx = ctx;
  r.method = "GET";
  r.url = url;
  r.setHeader("Accept", "application/json");
  return r;
}

TEST(CurlDoer, ReadsStatusHeadersAndBody) {
  OneShotServer server("HTTP/1.1 404 \r\nContent-Length: 5\r\nX-Thing: a b\r\n\r\nhello", 0ms);
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/x?y=1")));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->statusCode, 404);
  EXPECT_EQ(reply->status, "404 Not Found");
  EXPECT_EQ(reply->body->readAll().value(), "hello");
  EXPECT_NE(server.received.find("GET /x?y=1 HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(server.received.find("\r\nAccept: application/json\r\n"), std::string::npos);
  EXPECT_NE(server.received.find("\r\nUser-Agent: vorn/1.0.5\r\n"), std::string::npos);
}

TEST(CurlDoer, SendsThePathAsWritten) {
  OneShotServer server("HTTP/1.1 204 No Content\r\n\r\n", 0ms);
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/api/v1/repos/../x/./issues")));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_TRUE(server.received.starts_with("GET /api/v1/repos/../x/./issues HTTP/1.1\r\n")) << server.received;
}

TEST(CurlDoer, RefusesARedirectToAnInvalidURL) {
  OneShotServer server("HTTP/1.1 302 Found\r\nLocation: https://ex%61mple.com/x\r\nContent-Length: 0\r\n\r\n", 0ms);
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "GET \"" + server.url("/") + "\": refused redirect to invalid URL \"https://ex%61mple.com/x\"");

  OneShotServer plain("HTTP/1.1 302 Found\r\nLocation: http://u:hunter2pw@other/x\r\nContent-Length: 0\r\n\r\n", 0ms);
  reply = newDefaultHTTPClient()->Do(get(plain.url("/")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message,
            "GET \"" + plain.url("/") + "\": refused redirect to non-https URL \"http://u:***@other/x\"");
}

// The keep-alive settings of this process's socket connected to `port`.
struct KeepAlive {
  int on = -1, idle = -1, interval = -1, count = -1;
};
KeepAlive keepAliveTowards(int port) {
  KeepAlive k;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port) {
      continue;
    }
    socklen_t n = sizeof(int);
    ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &k.on, &n);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idle, &n);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.interval, &n);
    ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.count, &n);
  }
  return k;
}

// No overall time-out, but a peer that has gone away is noticed: the waiting
// connection sends keep-alive probes and gives up within two minutes of
// silence (a live peer answers the probes and is waited for).
TEST(CurlDoer, ProbesTheConnectionWhileItWaits) {
  KeepAlive seen;
  int port = 0;
  OneShotServer server("HTTP/1.1 204 No Content\r\n\r\n", 0ms, [&] { seen = keepAliveTowards(port); });
  port = server.port();
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/")));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(seen.on, 1);
  EXPECT_GT(seen.idle, 0);
  EXPECT_GT(seen.interval, 0);
  EXPECT_GT(seen.count, 0);
  EXPECT_LE(seen.idle + seen.interval * seen.count, 120);
}

TEST(CurlDoer, ABodyThatBreaksOffIsAReadFailure) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":", 0ms);
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/")));
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, "200 OK");
  auto body = reply->body->readAll();
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().message.find("transfer closed with 89 bytes remaining"), std::string::npos)
      << body.error().message;
}

TEST(CurlDoer, TheDeadlineCutsAStalledReply) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 3000ms);
  auto ctx = Context::background().withTimeout(300ms);
  auto start = Clock::now();
  auto reply = newDefaultHTTPClient()->Do(get(server.url("/slow"), ctx));
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_TRUE(reply);
  auto body = reply->body->readAll();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "context deadline exceeded");

  OneShotServer silent("", 3000ms);
  start = Clock::now();
  auto none = newDefaultHTTPClient()->Do(get(silent.url("/silent"), Context::background().withTimeout(300ms)));
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "GET \"" + silent.url("/silent") + "\": context deadline exceeded");

  auto expired = Context::background().withTimeout(-1s);
  auto late = newDefaultHTTPClient()->Do(get(silent.url("/late"), expired));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "GET \"" + silent.url("/late") + "\": context deadline exceeded");
}

// Nothing is asked to switch protocols: an interim reply other than 100
// Continue ends the request at once, where libcurl would wait for more.
TEST(CurlDoer, RefusesInterimRepliesOtherThanContinue) {
  struct Case {
    std::string reply;
    std::string error;  // empty: the final reply comes through
  };
  const Case cases[] = {
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
       "unexpected 101 Switching Protocols reply"},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n", "unexpected 103 Early Hints reply"},
      {"HTTP/1.1 102 \r\n\r\n", "unexpected 102 Processing reply"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    OneShotServer server(c.reply, 1000ms);
    auto reply = newDefaultHTTPClient()->Do(get(server.url("/x")));
    if (c.error.empty()) {
      ASSERT_TRUE(reply) << reply.error().message;
      EXPECT_EQ(reply->statusCode, 204);
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "GET \"" + server.url("/x") + "\": " + c.error);
  }
}

// A peer that stays connected and sends nothing is given up after the stall
// limit, before its headers (the request fails) or after them (the body does).
TEST(CurlDoer, GivesUpAfterTheStallLimit) {
  OneShotServer silent("", 4000ms);
  auto reply = newHTTPClient(1s)->Do(get(silent.url("/silent")));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "GET \"" + silent.url("/silent") + "\": stalled: no data received for 1 seconds");

  OneShotServer headersOnly("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 4000ms);
  auto partial = newHTTPClient(1s)->Do(get(headersOnly.url("/half")));
  ASSERT_TRUE(partial) << partial.error().message;
  auto body = partial->body->readAll();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "stalled: no data received for 1 seconds");
}

TEST(CurlDoer, ACancellationFromAnotherThreadEndsTheWait) {
  OneShotServer silent("", 1500ms);
  auto ctx = Context::background().withCancel();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  auto start = Clock::now();
  auto reply = newDefaultHTTPClient()->Do(get(silent.url("/silent"), ctx));
  canceller.join();
  EXPECT_LT(Clock::now() - start, 3s);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "GET \"" + silent.url("/silent") + "\": context canceled");
  EXPECT_EQ(reply.error().kind, ErrorKind::Canceled);
}

TEST(CurlDoer, ReportsConnectionFailures) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  ::close(fd);  // nothing listens there now
  auto reply = newDefaultHTTPClient()->Do(get(url));
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().message.starts_with("GET \"" + url + "\": ")) << reply.error().message;
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

using namespace std::chrono_literals;

// A plain-HTTP server on loopback that takes one connection and answers the
// requests on it in turn from a script, keeping the connection open; it
// notes each request line.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(std::vector<std::string> replies) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, replies = std::move(replies)] {
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string pending;
      char buf[4096];
      for (const auto& reply : replies) {
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          ssize_t n = ::read(conn, buf, sizeof buf);
          if (n <= 0) {
            ::close(conn);
            return;
          }
          pending.append(buf, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard lock(mu_);
          lines_.push_back(pending.substr(0, pending.find("\r\n")));
        }
        pending.erase(0, end + 4);
        (void)::write(conn, reply.data(), reply.size());
      }
      // Whatever else arrives on the connection is noted, then it closes.
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard lock(mu_);
        lines_.push_back(
            std::string(buf, static_cast<std::size_t>(n)).substr(0, std::string_view(buf, n).find("\r\n")));
      }
      ::close(conn);
    });
  }
  ~KeepAliveServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  int fd_;
  int port_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

std::string reply(int code, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(code) + " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "\r\n" + body;
}

// Over HTTP/1.1 a batch goes out one request after another on the client's
// one connection, and once a reply is not wanted (or a request failed) the
// requests after it are never sent. (Plain http has no handshake to ask;
// over https the client asks OpenSSL which protocol was chosen, a probe
// kept for this promise: forge/curl_api.cpp, and test_issues' missing issue.)
TEST(CurlDoer, SendsABatchInTurnOverHTTP1) {
  struct Case {
    std::string name;
    std::vector<std::string> replies;
    bool wantAfterFailure;               // whether deliver still wants replies after a status of 400 or more
    std::vector<std::string> delivered;  // "index code body" or "index error"
    std::vector<std::string> lines;      // the request lines the server saw
  };
  const Case cases[] = {
      {"both answered",
       {reply(200, "a"), reply(200, "b")},
       false,
       {"0 200 a", "1 200 b"},
       {"GET /a HTTP/1.1", "GET /b HTTP/1.1"}},
      {"the first redirects off https",
       {reply(302, "", "Location: /moved\r\n")},
       false,
       {"0 GET \"URL/a\": refused redirect to non-https URL \"URL/moved\""},
       {"GET /a HTTP/1.1"}},
      {"the first fails, the rest unwanted", {reply(404, "no")}, false, {"0 404 no"}, {"GET /a HTTP/1.1"}},
      {"the first fails, the rest still wanted",
       {reply(404, "no"), reply(200, "b")},
       true,
       {"0 404 no", "1 200 b"},
       {"GET /a HTTP/1.1", "GET /b HTTP/1.1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> delivered;
    {
      KeepAliveServer server(c.replies);
      auto ctx = Context::background().withTimeout(5s);
      const std::vector<httpRequest> requests = {get(server.url("/a"), ctx), get(server.url("/b"), ctx)};
      newDefaultHTTPClient()->doTogether(requests, [&](std::size_t index, Result<httpResponse> r) {
        if (!r) {
          delivered.push_back(std::to_string(index) + " " + r.error().message);
          return false;
        }
        delivered.push_back(std::to_string(index) + " " + std::to_string(r->statusCode) + " " +
                            r->body->readAll().value_or("?"));
        return r->statusCode < 400 || c.wantAfterFailure;
      });
      for (auto& d : delivered) {
        for (auto at = d.find(server.url("")); at != std::string::npos; at = d.find(server.url(""))) {
          d.replace(at, server.url("").size(), "URL");
        }
      }
      EXPECT_EQ(delivered, c.delivered) << c.name;
      EXPECT_EQ(server.lines(), c.lines) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorn
