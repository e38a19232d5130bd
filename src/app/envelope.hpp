#pragma once

#include <string>

#include "app/deps.hpp"
#include "core/error.hpp"
#include "json/write.hpp"

namespace vorn {

// The envelope that begins every output document: "ok" always, the other
// keys only when non-empty.
struct contextOutput {
  bool OK = false;
  std::string Server;
  std::string Owner;
  std::string Repository;
  std::string Source;
  std::string Remote;
  std::string Error;

  template <class F>
  void fields(F& f) {
    f("ok", OK);
    f.omitEmpty("server", Server);
    f.omitEmpty("owner", Owner);
    f.omitEmpty("repository", Repository);
    f.omitEmpty("source", Source);
    f.omitEmpty("remote", Remote);
    f.omitEmpty("error", Error);
  }
};

// The failure envelope: "ok" false and the error's text, nothing else.
inline contextOutput failureEnvelope(const vorn::Error& e) {
  contextOutput out;
  out.Error = e.message;
  return out;
}

// Prints the failure envelope for `e` and returns the write's result.
inline Status writeFailure(const appDeps& deps, const vorn::Error& e) {
  return writeJSON(*deps.stdout, failureEnvelope(e));
}

}  // namespace vorn
