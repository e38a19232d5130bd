#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/io.hpp"

namespace vorn {

struct httpHeader {
  std::string name;
  std::string value;
};

// One HTTP request, bound to the context that ends it.
struct httpRequest {
  Context ctx = Context::background();
  std::string method;
  std::string url;
  std::vector<httpHeader> headers;
  std::optional<std::string> body;
  // Where a successful (2xx) reply's body goes as it arrives, instead of
  // into the reply: a large download is never held in memory. A client that
  // cannot stream leaves the body in the reply, and the caller writes it.
  Writer* bodySink = nullptr;

  // Sets a header, replacing any earlier value of the same name.
  void setHeader(std::string_view name, std::string value);
  // The value of a header, compared without letter case; nullopt when unset.
  std::optional<std::string> header(std::string_view name) const;
};

// A reply: the status line text as received ("404 Not Found"), the code, the
// headers, and the body stream, which belongs to the caller (destroying it
// closes it). Reading the body may fail when the reply broke off.
struct httpResponse {
  std::string status;
  int statusCode = 0;
  std::vector<httpHeader> headers;
  std::unique_ptr<Reader> body;
};

// Takes the reply (or transport error) of the request at an index of a batch;
// false when the replies still to come are not wanted.
using httpDeliver = std::function<bool(std::size_t, Result<httpResponse>)>;

// The one operation of the HTTP client: send a request and return the reply,
// or a transport error (no connection, name resolution, TLS, the context ending).
class httpDoer {
 public:
  virtual ~httpDoer() = default;
  virtual Result<httpResponse> Do(const httpRequest& request) = 0;

  // Sends requests that do not depend on each other, and hands each reply to
  // `deliver` in the order of `requests`, whatever order they complete in.
  // Once `deliver` returns false nothing more is delivered, and what is
  // still in flight is abandoned. A client that can have several requests in
  // flight overrides this; by default they go one after another through Do,
  // the next sent only once the one before it was delivered and wanted.
  virtual void doTogether(std::span<const httpRequest> requests, const httpDeliver& deliver) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!deliver(i, Do(requests[i]))) return;
    }
  }

  // A client whose machinery is loaded on first use may start loading it
  // here, on a thread of its own, so that the loading overlaps the work
  // before the first request (which then waits for it). Nothing by default.
  virtual void startLoading() {}
  // Waits until a loading that startLoading began has ended, so that no
  // thread is still inside a loader when the process exits.
  virtual void settleLoading() {}
};

// Puts replies that complete in any order back into the order of their
// requests for a doTogether: each completed reply is kept until every reply
// before it was delivered. Once `deliver` refuses one, the replies kept and
// those that complete later are dropped unread.
class inOrderDelivery {
 public:
  inOrderDelivery(std::size_t count, const httpDeliver& deliver);

  // Takes the reply of request `index` (each index once) and delivers every
  // reply now due; false once the delivery has stopped.
  bool complete(std::size_t index, Result<httpResponse> reply);
  // Whether `deliver` refused a reply: the rest are not wanted.
  bool stopped() const { return stopped_; }
  // How many replies were delivered.
  std::size_t delivered() const { return next_; }

 private:
  const httpDeliver& deliver_;
  std::vector<std::optional<Result<httpResponse>>> waiting_;
  std::size_t next_ = 0;
  bool stopped_ = false;
};

// The standard reason phrase of a status code ("Not Found"); empty when unknown.
std::string_view statusReason(int code);

// The status text of a reply: "404 Not Found" from the status line
// "HTTP/1.1 404 Not Found" as received, or, when the line has no reason
// phrase (HTTP/2 never has one), the code and the standard phrase.
std::string httpStatusText(std::string_view statusLine, int code);

}  // namespace vorn
