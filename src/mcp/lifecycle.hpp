#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"

namespace vorn::mcp {

// The answer to initialize, and the protocol revision it settled on (none
// when it was refused).
struct initializeAnswer {
  std::string message;
  std::optional<std::string> negotiated;
};

// Answers initialize: a revision the server speaks is taken as asked, any
// other is answered with the newest (the client then decides whether it can
// go on); a missing or non-text protocolVersion is refused with the
// revisions the server speaks.
initializeAnswer answerInitialize(const std::string& id, const json::Value& params);

}  // namespace vorn::mcp
