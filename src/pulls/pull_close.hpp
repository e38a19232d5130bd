#pragma once

#include <cstdint>
#include <string>

#include "app/envelope.hpp"
#include "forge/write_plan.hpp"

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

// The input of `pr close`: the pull request's number.
struct pullRequestCloseInput {
  std::int64_t Number = 0;

  template <class F>
  void fields(F& f) {
    f.positional(Number);
  }
};

// `vorn pr close <number> [--dry-run]`: plans PATCH pulls/{number} to the
// closed state, without looking at the current state first; any 2xx reply
// counts.
Result<writePlan<pullRequestCloseOutput>> pullRequestCloseAction(const pullRequestCloseInput& in,
                                                                 const repoContext& repo);

}  // namespace vorn
