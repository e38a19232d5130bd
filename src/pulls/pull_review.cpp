/*
 * Turns the input of a review into a planned POST, sending nothing itself but the lookup of the
 * pull request. The body and the line comments are read first, and the comments pass from raw text
 * through the JSON parser to records that are checked one entry at a time. Only when these and the
 * event agree is the head commit looked up, so bad input costs no request. The plan then joins
 * event, body, commit and comments, and carries a callback that shapes the forge's reply into the
 * document.
 */
#include "pulls/pull_review.hpp"

#include <algorithm>
#include <limits>

#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

// The forge's word for each of kReviewEvents, in the same order.
constexpr std::array<std::string_view, 3> kReviewStates = {"APPROVED", "REQUEST_CHANGES", "COMMENT"};

// The event must be one of kReviewEvents, as its position there indexes kReviewStates unchecked:
// "request-changes" is at 1 and gives "REQUEST_CHANGES". Reordering one array means reordering the
// other.
std::string reviewState(std::string_view event) {
  const auto* at = std::ranges::find(kReviewEvents, event);
  return std::string(kReviewStates[static_cast<std::size_t>(at - kReviewEvents.begin())]);
}

// "a string", "an object": what a value is, for messages.
std::string aKind(const json::Value& v) {
  const std::string kind = json::kindName(v);
  return (kind == "object" || kind == "array" ? "an " : "a ") + kind;
}

// One entry of the array, at `where` ("comments[2]").
Result<pullReviewCommentOption> commentFromJSON(const json::Value& entry, const std::string& where) {
  if (entry.kind != json::Value::Kind::Object) return fail(where + " must be an object, not " + aKind(entry));
  const json::Value* path = nullptr;
  const json::Value* line = nullptr;
  const json::Value* side = nullptr;
  const json::Value* body = nullptr;
  for (const auto& m : entry.members) {
    // The slot is the address of one of the four pointers above, so one assignment serves all
    // keys, and a pointer already set reveals a repeated key. The pointers borrow from the entry;
    // nothing is copied until the checks below.
    const json::Value** slot = m.first == "path"   ? &path
                               : m.first == "line" ? &line
                               : m.first == "side" ? &side
                               : m.first == "body" ? &body
                                                   : nullptr;
    // A key spelt otherwise ("new_position", "Line") would be dropped
    // unseen, and the comment would land somewhere else or nowhere.
    if (slot == nullptr) return fail(where + ": unknown key " + quote(m.first));
    if (*slot != nullptr) return fail(where + ": " + quote(m.first) + " given twice");
    *slot = &m.second;
  }
  // A null pointer here means that the key was absent. Only emptiness is refused, so a text of
  // blanks passes.
  const auto text = [&](const json::Value* v, const char* key) -> Result<std::string> {
    if (v == nullptr) return fail(where + ": " + quote(key) + " is required");
    if (v->kind != json::Value::Kind::String || v->text.empty()) {
      return fail(where + ": " + quote(key) + " must be a non-empty string");
    }
    return v->text;
  };
  pullReviewCommentOption out;
  TRY_ASSIGN(out.Path, text(path, "path"));
  if (line == nullptr) return fail(where + ": \"line\" is required");
  constexpr auto kMaxLine = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The upper bound keeps the cast below exact: 9223372036854775808 fits the unsigned value but
  // not the signed position.
  if (line->kind != json::Value::Kind::Unsigned || line->unsignedValue == 0 || line->unsignedValue > kMaxLine) {
    return fail(where + ": \"line\" must be a whole number of at least 1");
  }
  const auto number = static_cast<std::int64_t>(line->unsignedValue);
  if (side == nullptr || (side->kind == json::Value::Kind::String && side->text == "new")) {
    out.NewPosition = number;
  } else if (side->kind == json::Value::Kind::String && side->text == "old") {
    out.OldPosition = number;
  } else {
    return fail(where + ": \"side\" must be \"new\" or \"old\"");
  }
  TRY_ASSIGN(out.Body, text(body, "body"));
  return out;
}

}  // namespace

Result<std::vector<pullReviewCommentOption>> reviewCommentsFromJSON(const json::Value& comments) {
  if (comments.kind != json::Value::Kind::Array) return fail("comments must be an array, not " + aKind(comments));
  std::vector<pullReviewCommentOption> out;
  out.reserve(comments.items.size());
  for (std::size_t i = 0; i < comments.items.size(); ++i) {
    // The index counts from 0, so "comments[2]" is the third entry. The first bad entry ends the
    // loop.
    TRY_ASSIGN(auto comment, commentFromJSON(comments.items[i], "comments[" + std::to_string(i) + "]"));
    out.push_back(std::move(comment));
  }
  return out;
}

Result<std::vector<pullReviewCommentOption>> readReviewComments(const reviewCommentsInput& in, const appDeps& deps) {
  std::string text;
  // If several sources were set, the file would win over standard input, and that over the given
  // text.
  if (in.File) {
    auto content = readInputFile(*in.File, deps);
    if (!content) return wrap("read comments file", content.error());
    text = std::move(*content);
  } else if (in.Stdin) {
    auto content = readInputStdin(deps, "input");
    if (!content) return wrap("read comments from stdin", content.error());
    text = std::move(*content);
  } else if (in.Given) {
    text = *in.Given;
  } else {
    return std::vector<pullReviewCommentOption>();
  }
  // An empty file still reaches the parser; only the lack of a source skips it.
  auto value = json::parse(text, json::ParseMode::WholeInput);
  if (!value) return wrap("parse comments", value.error());
  return reviewCommentsFromJSON(*value);
}

Result<writePlan<pullRequestReviewOutput>> pullRequestReviewAction(const Context& ctx, const pullRequestReviewInput& in,
                                                                   const appDeps& deps, const forgeClient& forge) {
  TRY_ASSIGN(auto body, commandBody(in.Body, deps));
  TRY_ASSIGN(auto comments, readReviewComments(in.Comments, deps));
  // What the forge refuses for want of anything said, refused before any request.
  const bool noBody = trimSpace(body).empty();
  // Line comments don't stand in for the body here, while "comment" accepts either and "approve"
  // needs neither. The trimmed text serves this test only; the body is sent untrimmed.
  if (in.Event == "request-changes" && noBody) return fail("--event request-changes needs a body");
  if (in.Event == "comment" && noBody && comments.empty()) {
    return fail("--event comment needs a body or a line comment");
  }
  // The review is about the head the agent saw now, never about one that a
  // push moves it to while the request is on its way.
  TRY_ASSIGN(auto pull, forge.getPullRequest(ctx, in.Number));
  if (pull.Head.SHA.empty()) return fail("pull request " + std::to_string(in.Number) + " has no head commit");
  const repoContext& repo = forge.repo();
  // The callback captures its own copy of repo, so it doesn't rely on the reference taken from
  // forge when it runs later.
  return writePlan<pullRequestReviewOutput>::expecting<pullReviewOutput>(
      "POST", pullRequestReviewsURL(repo, in.Number),
      pullReviewCreateOption{reviewState(in.Event), std::move(body), pull.Head.SHA, std::move(comments)},
      [repo](pullReviewOutput created) {
        pullRequestReviewOutput out;
        out.Envelope = successEnvelope(repo);
        out.Review = std::move(created);
        return out;
      });
}

}  // namespace vorn
