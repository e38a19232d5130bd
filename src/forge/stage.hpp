#pragma once

#include <functional>
#include <span>

#include "app/deps.hpp"
#include "core/error.hpp"
#include "forge/endpoints.hpp"

namespace vorn {

// One GET of a stage: where it goes, and what reads its success reply into
// the caller's record (decodeReply, as a rule).
struct stageGet {
  endpointURL url;
  std::function<Status(httpResponse&)> read;
};

// Sends the GETs of one stage, none of which needs another's answer,
// together through the client's doTogether, and reads their replies in the
// order given. The outcome is the one sending them one after another would
// have: the first failure in that order (the request's making, the
// transport, an error status, the reading of the reply) is the error, with
// the request layer's texts, and no reply after it is read. A client that
// cannot have several requests in flight sends them in turn and stops at
// the first failure. VORN_LOOKUPS_IN_TURN=1 in the environment sends them
// in turn whatever the client (the "without" row of bench/run).
Status getTogether(const Context& ctx, const appDeps& deps, std::span<const stageGet> gets);

}  // namespace vorn
