#include "mcp/call.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "commands/tree.hpp"
#include "core/quote.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/protocol.hpp"
#include "mcp/tools.hpp"
#include "view/fit.hpp"

namespace vorn::mcp {

namespace {

// Stands in for the standard input of the commands: the server's own is the
// protocol's stream, and no offered argument makes a command read it.
class NoStdin final : public Reader {
 public:
  Result<std::string> readAll() override { return fail("standard input is the protocol's stream"); }
};

// No error when `dir` names a directory that a call can work in.
Status checkDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail("change to directory " + quote(dir) + ": " + errnoText(errno));
  if (!S_ISDIR(st.st_mode)) return fail("change to directory " + quote(dir) + ": " + errnoText(ENOTDIR));
  return ok();
}

}  // namespace

Status pauseUntilWindDown(const Context& ctx, Duration d, const Context& windDown) {
  if (d <= Duration::zero()) return ok();
  const TimePoint until = timeAfter(Clock::now(), d);
  for (;;) {
    if (auto err = ctx.err()) return std::unexpected(*err);
    if (windDown.done()) return ok();
    Duration left = until - Clock::now();
    if (left <= Duration::zero()) return ok();
    if (auto toDeadline = ctx.remaining()) left = std::min(left, std::max(*toDeadline, Duration(1)));
    ctx.waitCancelled(left, &windDown);
  }
}

std::string toolResult(std::string_view id, std::string document, bool ok, std::string_view protocolVersion) {
  callToolResult r;
  if (protocolVersion >= kStructuredSince) r.StructuredContent.text = document;
  r.Content.push_back({.Text = std::move(document)});
  r.IsError = !ok;
  return resultAnswer(id, std::move(r));
}

std::string runToolCall(const Context& ctx, const toolSpec& tool, const json::Value& arguments, const appDeps& session,
                        const callSetting& setting) {
  auto refuse = [&](std::string text) {
    return toolResult(setting.id, failureDocument(std::move(text), setting.budget), false, setting.protocolVersion);
  };
  auto invocation = toolArguments(tool, arguments);
  if (!invocation) return refuse(invocation.error().message);

  appDeps deps = session;
  if (invocation->directory) {
    if (auto usable = checkDirectory(*invocation->directory); !usable) return refuse(usable.error().message);
    deps.workDir = *invocation->directory;
  }
  deps.stdin = std::make_shared<NoStdin>();
  deps.onWaitPoll = setting.onWaitPoll;
  if (!deps.sleep) deps.sleep = setting.sleep;
  const commandSpec& row = *tool.row;
  const auto doc = runCommand(ctx, row, invocation->given, withDefaults(std::move(deps)));

  // The document, or the view of it that its row names, encoded once for
  // the text block and the structured content alike.
  auto document = fitDocument(doc, row.view, invocation->view, setting.budget);
  if (!document) return refuse(document.error().message);
  std::string message = toolResult(setting.id, std::move(*document), doc.has_value(), setting.protocolVersion);
  if (message.size() + 1 > kMaxMessageBytes) {
    return refuse("send the document: its answer of " + std::to_string(message.size() + 1) +
                  " bytes exceeds the limit of " + std::to_string(kMaxMessageBytes) + " bytes for one message");
  }
  return message;
}

}  // namespace vorn::mcp
