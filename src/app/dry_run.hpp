#pragma once

#include <string>

#include "app/envelope.hpp"
#include "app/output.hpp"

namespace vorn {

// What a write command prints under --dry-run instead of sending its request:
// the success envelope, then the method, the full URL and the request body
// (a record, printed as a nested object) that were not sent.
template <class P>
struct dryRunOutput {
  contextOutput Envelope;
  bool DryRun = true;
  std::string Method;
  std::string URL;
  P Payload;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("dry_run", DryRun);
    f("method", Method);
    f("url", URL);
    f("payload", Payload);
  }
};

// The dry-run document for a request that was not sent to `url` in the
// repository `repo`.
template <class P>
commandOutput dryRun(const repoContext& repo, const std::string& method, const std::string& url, P payload) {
  dryRunOutput<P> out;
  out.Envelope = successEnvelope(repo);
  out.Method = method;
  out.URL = url;
  out.Payload = std::move(payload);
  return out;
}

}  // namespace vorn
