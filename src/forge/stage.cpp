#include "forge/stage.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/try.hpp"
#include "forge/request.hpp"

namespace vorn {

namespace {

// Lookups together are a speed trick, and bench/run measures what they earn:
// VORN_LOOKUPS_IN_TURN=1 switches them off, and each stage's GETs then go
// one after another through the client's Do, as before they went together.
bool lookupsInTurn() {
  static const bool inTurn = [] {
    const char* v = std::getenv("VORN_LOOKUPS_IN_TURN");
    return v != nullptr && std::string_view(v) == "1";
  }();
  return inTurn;
}

}  // namespace

Status getTogether(const Context& ctx, const appDeps& deps, std::span<const stageGet> gets) {
  // The requests are made in order; when one cannot be made, those before
  // it still go out, as they would have one after another, and its error
  // counts only if they all succeed.
  std::vector<httpRequest> requests;
  requests.reserve(gets.size());
  Status made = ok();
  for (const auto& get : gets) {
    auto request = newAPIRequest(ctx, "GET", get.url, deps, std::nullopt);
    if (!request) {
      made = std::unexpected(request.error());
      break;
    }
    requests.push_back(std::move(*request));
  }
  if (requests.empty()) return made;

  Status outcome = ok();
  std::size_t next = 0;
  const httpDeliver deliver = [&](std::size_t index, Result<httpResponse> reply) {
    if (index != next) {
      outcome = fail("call ForgeJo API: reply " + std::to_string(index) + " delivered out of order");
      return false;
    }
    ++next;
    auto checked = checkAPIReply(std::move(reply), requests[index]);
    if (!checked) {
      outcome = std::unexpected(checked.error());
      return false;
    }
    if (auto read = gets[index].read(*checked); !read) {
      outcome = read;
      return false;
    }
    return true;
  };
  if (lookupsInTurn()) {
    deps.httpClient->httpDoer::doTogether(requests, deliver);
  } else {
    deps.httpClient->doTogether(requests, deliver);
  }
  TRY(outcome);
  if (next != requests.size()) return fail("call ForgeJo API: no reply delivered");
  return made;
}

}  // namespace vorn
