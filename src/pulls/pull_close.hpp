#pragma once

#include <cstdint>
#include <string>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"

namespace vorn {

// The request body of `pr close`: {"state":"closed"}, no other field edited.
struct pullRequestCloseOption {
  std::string State = "closed";

  template <class F>
  void fields(F& f) {
    f("state", State);
  }
};

// The document of a close that the forge accepted.
struct pullRequestCloseOutput {
  contextOutput Envelope;
  bool Closed = true;
  std::int64_t Number = 0;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("closed", Closed);
    f("number", Number);
  }
};

// `vorn pr close <number> [--dry-run]`: PATCH pulls/{number} to the closed
// state, without looking at the current state first; any 2xx reply counts.
actionResult pullRequestCloseAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
