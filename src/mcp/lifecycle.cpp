/*
 * Settles the protocol revision and builds the answer to initialize. answerInitialize checks that
 * the requested revision is a text, picks the one to speak, and hands it to initializeResultFor,
 * which adds the fields that revision knows. The settled revision is returned beside the message.
 */
#include "mcp/lifecycle.hpp"

#include <iterator>
#include <vector>

#include "app/defaults.hpp"
#include "commands/table.hpp"
#include "json/encoder.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"

namespace vorn::mcp {

namespace {

using json::Value;

constexpr const char* kServerName = "vorn-mcp";
constexpr const char* kInstructions =
    "Each tool runs one vorn command in a git checkout whose origin remote is on a ForgeJo server (the server's "
    "working directory, or the directory argument) and returns the JSON document the command prints. A failed "
    "command returns its document as an error result: \"ok\" false and the reason under \"error\".";

bool supportedVersion(std::string_view v) {
  for (auto known : kProtocolVersions) {
    if (known == v) return true;
  }
  return false;
}

// The data of a refused initialize: the revisions the server speaks, and
// what was asked.
struct versionRefusal {
  std::vector<std::string> Supported;
  json::RawJSON Requested;

  template <class F>
  void fields(F& f) {
    f("supported", Supported);
    f.omitEmpty("requested", Requested);
  }
};

initializeResult initializeResultFor(std::string_view protocolVersion) {
  initializeResult r{.ProtocolVersion = std::string(protocolVersion),
                     .ServerInfo = {.Name = kServerName, .Version = kVersion},
                     .Instructions = kInstructions};
  // Revisions compare as text, which orders them by age because they are dates written year first.
  if (protocolVersion >= kStructuredSince) r.ServerInfo.Title = "vorn";
  // The revision passed in comes from the list, whose first entry is the newest, so only that one
  // gets the description. A newer revision put in front moves this bound with it.
  if (protocolVersion >= kProtocolVersions[0]) r.ServerInfo.Description = kProgramUsage;
  return r;
}

}  // namespace

initializeAnswer answerInitialize(const std::string& id, const Value& params) {
  const Value* requested = json::member(&params, "protocolVersion");
  if (requested == nullptr || requested->kind != Value::Kind::String) {
    versionRefusal data{.Supported = {std::begin(kProtocolVersions), std::end(kProtocolVersions)}};
    // A value of the wrong kind is echoed, so a number 5 comes back as 5; a missing one leaves the
    // text empty and "requested" is left out.
    if (requested != nullptr) data.Requested.text = json::encodeCompact(*requested);
    return {errorAnswer(&id, rpcError::InvalidParams, "invalid params: protocolVersion must be a string",
                        json::RawJSON{json::encodeCompact(data)}),
            std::nullopt};
  }
  const std::string negotiated =
      supportedVersion(requested->text) ? requested->text : std::string(kProtocolVersions[0]);
  return {resultAnswer(id, initializeResultFor(negotiated)), negotiated};
}

}  // namespace vorn::mcp
