// The command-line reader and the whole command tree, run in process as the
// unit tests run it: fake git queries, a fake clock and sleep, a token store
// in a temporary directory, and a scripted forge instead of the network.
//
// Input: segments separated by NUL bytes. A segment that starts with
//   \x01  is standard input (the rest of the segment);
//   \x02  is the body of the next reply, status 200;
//   \x03  is the next reply: three digits of status, then the body;
//   \x04  is the URL of the origin remote;
//   \x05  is the next reply, status 200, with a body of any bytes: four
//         bytes of length (little-endian) and the body, NUL bytes included;
// every other segment is the next argument. Without replies every request
// fails as a transport error would.
//
// Properties: the exit status is 0 or 1; the output is the version line or
// exactly one JSON document, an object that opens with "ok" (false when the
// status is 1), valid UTF-8 without raw "<", ">" or "&".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "json/value.hpp"
#include "temp_dir.hpp"
#include "test_support.hpp"

namespace {

using vorn::fuzz::require;

struct Run {
  std::vector<std::string> args;
  std::string stdinText;
  std::string remote = "https://forge.example/owner/repo.git";
  std::vector<vorn::testkit::ScriptedReply> replies;
};

Run readInput(std::string_view input) {
  Run run;
  if (input.empty()) return run;  // no arguments at all
  std::size_t at = 0;
  for (;;) {
    if (at < input.size() && input[at] == '\x05') {
      // A body of any bytes: four bytes of length (little-endian), then the body.
      std::uint32_t length = 0;
      for (std::size_t k = 0; k < 4 && at + 1 + k < input.size(); ++k) {
        length |= std::uint32_t(static_cast<unsigned char>(input[at + 1 + k])) << (8 * k);
      }
      const std::size_t from = std::min(at + 5, input.size());
      const std::size_t taken = std::min<std::size_t>(length, input.size() - from);
      run.replies.push_back({200, std::string(input.substr(from, taken))});
      at = from + taken;
      if (at == input.size()) break;
      if (input[at] == '\0') ++at;
      continue;
    }
    const std::size_t end = std::min(input.find('\0', at), input.size());
    std::string_view piece = input.substr(at, end - at);
    const char tag = piece.empty() ? '\0' : piece.front();
    if (tag == '\x01') {
      run.stdinText = std::string(piece.substr(1));
    } else if (tag == '\x02') {
      run.replies.push_back({200, std::string(piece.substr(1))});
    } else if (tag == '\x03') {
      int code = 0;
      for (char c : piece.substr(1, 3)) code = code * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
      run.replies.push_back({code, std::string(piece.substr(std::min<std::size_t>(4, piece.size())))});
    } else if (tag == '\x04') {
      run.remote = std::string(piece.substr(1));
    } else {
      run.args.emplace_back(piece);
    }
    if (end == input.size()) break;
    at = end + 1;
  }
  return run;
}

// A body file is read from wherever the argument points (nothing but the
// token store, kept in a temporary directory, is ever written): the run
// stays away from device and process files, which may never end.
bool staysInside(const Run& run) {
  for (const auto& a : run.args) {
    for (std::string_view root : {"/dev", "/proc", "/sys"}) {
      if (a.find(root) != std::string::npos) return false;
    }
  }
  return true;
}

const vorn::testkit::TempDir& scratch() {
  static const vorn::testkit::TempDir dir;
  return dir;
}

void checkOutput(int status, const std::string& out, std::string_view input) {
  require(status == 0 || status == 1, "the exit status is 0 or 1", input);
  if (status == 0 && out.starts_with("vorn version ") && out.ends_with("\n") && out.find('\n') == out.size() - 1) {
    return;
  }
  require(vorn::fuzz::isValidUTF8(out), "the output is valid UTF-8", out);
  require(out.find_first_of("<>&") == std::string::npos, "the output has no raw < > &", out);
  auto doc = vorn::json::parse(out, vorn::json::ParseMode::WholeInput);
  require(doc.has_value(), "the output is exactly one JSON document", out);
  require(doc->kind == vorn::json::Value::Kind::Object && !doc->members.empty() && doc->members.front().first == "ok" &&
              doc->members.front().second.kind == vorn::json::Value::Kind::Bool,
          "the document opens with \"ok\"", out);
  require(status == 0 || !doc->members.front().second.boolean, "exit status 1 comes with \"ok\": false", out);
  require(out.ends_with("}\n"), "the document ends with a line feed", out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Run run = readInput(input);
  if (!staysInside(run)) return -1;  // not kept in the corpus
  const auto& dir = scratch();

  vorn::testkit::FakeDeps f(run.remote);
  f.setStdin(run.stdinText);
  auto& forge = f.network();
  for (auto& r : run.replies) forge.replyWith(std::move(r));
  f.deps.authPath = dir / "config/auth.json";
  f.deps.getCurrentBranch = [](const vorn::Context&) -> vorn::Result<std::string> { return "feature"; };
  f.deps.getDefaultBaseBranch = [](const vorn::Context&, const std::string&) -> vorn::Result<std::string> {
    return "main";
  };
  // Time passes only when the program sleeps, and never past a deadline. The
  // monotonic clock counts from boot: it starts a month in, as on a server.
  auto clock = std::make_shared<vorn::TimePoint>(std::chrono::hours(24 * 30));
  f.deps.now = [clock] { return *clock; };
  f.deps.sleep = [clock](const vorn::Context& ctx, vorn::Duration d) -> vorn::Status {
    if (auto left = ctx.remaining()) d = std::min(d, std::max(*left, vorn::Duration(0)));
    if (d > vorn::Duration(0)) *clock = vorn::timeAfter(*clock, d);
    if (auto e = ctx.err()) return std::unexpected(*e);
    return vorn::ok();
  };

  auto result = vorn::testkit::runVorn(f, run.args);
  checkOutput(result.status, result.output, input);

  std::error_code ec;
  std::filesystem::remove_all(dir / "config", ec);
  return 0;
}
