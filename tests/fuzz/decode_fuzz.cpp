// Reply decoding: the whole input is a reply body, decoded as the request
// layer does (the first JSON value) into every record kind the program reads
// from the forge, and into lists of them.
//
// Properties: a decoded record prints as JSON that decodes back to the same
// record (what is printed is what was read); a failure names no input value;
// the whole-input parse, when it succeeds, gives the first-value parse's tree.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "forge/ci_records.hpp"
#include "forge/issue_records.hpp"
#include "forge/review_records.hpp"
#include "fuzz_support.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "pulls/selection.hpp"

namespace {

using vorn::fuzz::require;
using vorn::fuzz::violated;

// A failure never carries a piece of the body, which may hold a secret.
void checkQuotesNothing(const std::string& message, const char* kind) {
  if (!vorn::fuzz::isParseOrDecodeError(message)) {
    violated("an error is the parser's or decoder's own text", std::string(kind) + ": " + message);
  }
}

template <class T>
void checkKind(std::string_view body, const char* kind) {
  T record{};
  auto decoded = vorn::json::decode(body, record);
  if (!decoded) {
    checkQuotesNothing(decoded.error().message, kind);
    return;
  }
  const std::string printed = vorn::json::encodeIndented(record);
  T again{};
  auto redecoded = vorn::json::decode(printed, again, vorn::json::ParseMode::WholeInput);
  if (!redecoded) {
    violated("a printed record decodes", std::string(kind) + ": " + redecoded.error().message + "\n" + printed);
  }
  if (vorn::json::encodeIndented(again) != printed) {
    violated("a printed record decodes to itself", std::string(kind) + ":\n" + printed);
  }
}

template <class T>
void checkKindAndList(std::string_view body, const char* kind) {
  checkKind<T>(body, kind);
  checkKind<std::vector<T>>(body, kind);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  auto first = vorn::json::parse(body, vorn::json::ParseMode::FirstValue);
  auto whole = vorn::json::parse(body, vorn::json::ParseMode::WholeInput);
  if (whole) {
    require(first.has_value() && vorn::fuzz::sameValue(*first, *whole),
            "the first value of a single-value text is that value", body);
  }
  if (!first) checkQuotesNothing(first.error().message, "parse");

  checkKindAndList<vorn::issueOutput>(body, "issue");
  checkKindAndList<vorn::issueCommentOutput>(body, "issue comment");
  checkKindAndList<vorn::pullRequestStatusPullOutput>(body, "pull request");
  checkKindAndList<vorn::combinedCommitStatusOutput>(body, "combined commit status");
  checkKindAndList<vorn::actionRunListOutput>(body, "action run list");
  checkKindAndList<vorn::actionRunOutput>(body, "action run");
  checkKindAndList<vorn::pullReviewOutput>(body, "review");
  checkKindAndList<vorn::pullReviewCommentOutput>(body, "review comment");
  return 0;
}
