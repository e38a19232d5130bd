/*
 * Holds the table of commands as data, along with the lookups and texts derived from it. Small
 * builders make the flags, notes and field lists that several rows share, and three append
 * functions put the rows into one vector in a fixed order. commandTable builds that vector once
 * and hands out references to it; findCommand and schemaOf work from its rows. A row only declares
 * its rules and names its action: checkArguments enforces the rules for flags and positional
 * arguments.
 */
#include "commands/table.hpp"

#include <algorithm>
#include <array>

#include "app/defaults.hpp"
#include "auth/auth_command.hpp"
#include "ci/pull_status.hpp"
#include "ci/pull_wait.hpp"
#include "commands/context_command.hpp"
#include "commands/schema_command.hpp"
#include "core/duration.hpp"
#include "core/text.hpp"
#include "forge/list_paging.hpp"
#include "issues/issue_comment.hpp"
#include "issues/issue_create.hpp"
#include "issues/issue_read.hpp"
#include "logs/log_view.hpp"
#include "logs/pull_logs.hpp"
#include "pulls/pull_close.hpp"
#include "pulls/pull_create.hpp"
#include "pulls/pull_diff.hpp"
#include "pulls/pull_diff_view.hpp"
#include "pulls/pull_list.hpp"
#include "pulls/pull_merge.hpp"
#include "pulls/pull_review.hpp"
#include "pulls/pull_reviews.hpp"

namespace vorn {

namespace {

using Strings = std::vector<std::string>;

// The notes of `pr wait`, shared by the command line and the tool.
constexpr const char* kWaitUse = "Use before deciding whether to merge or when asked to report after CI finishes.";
constexpr const char* kWaitStops =
    "Stops when CI completes, the PR closes, a mergeable PR has no CI status/run on a confirmation poll, or timeout is "
    "reached; inspect wait_result.";
constexpr const char* kWaitNoCI =
    "If no_ci is true, report that no CI status was observed and do not treat it as passed unless policy allows no-CI "
    "merges.";
// Goes into the tool notes of `pr wait` only; the command line's notes do not carry it.
constexpr const char* kWaitToolLimit =
    "Waits at most 50s unless timeout asks for more; a host may give up on a call that runs longer than its own "
    "request time-out.";

// The notes of the keys that a status document may leave out, and of those
// an agent reads wrongly without one; `pr wait` repeats them.
std::vector<keyNote> statusKeyNotes() {
  return {
      {"mergeable", "null while the forge has no verdict yet: ask again later"},
      {"statuses", "null when the head commit has no status"},
      {"ci_run", "left out when the pull request has no Actions run"},
      {"ci_log",
       "a line that says where the run's logs are: on its web page, or that there is no run; vorn pr logs reads them"},
  };
}

// The items of `first`, then those of `more`.
template <class T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& more) {
  // T is deduced from whichever argument is already a vector, so the other one may be a braced
  // list: createFlags passes a list first, the key notes of `pr wait` pass one second. If both
  // were braced lists, T could not be deduced.
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The notes of a list document's keys: the list, left out when empty, and
// the keys that only the paging flags (`flags`) add.
std::vector<keyNote> listKeyNotes(const std::string& list, const std::string& nouns, const std::string& flags) {
  // The limit in the truncated note is taken from kAllItemsLimit, as it is in the usage of --all,
  // so the two texts change together.
  return {
      {list, "left out when the list is empty, rather than []"},
      {"total_count", "only with " + flags + ": the forge's count of the whole list, left out when it sends none"},
      {"page", "only with " + flags + ": the last page read"},
      {"has_more", "only with " + flags + ": whether the forge has more after that page"},
      {"truncated", "only with --all: true when it stopped at " + std::to_string(kAllItemsLimit) + " " + nouns +
                        " while the forge had more"},
  };
}

constexpr const char* kOptionalPRNumber = "optional pull request number; omit to use current branch's open PR";

template <std::size_t N>
Strings strings(const std::array<std::string_view, N>& values) {
  // The range constructor makes an owned string of each view and keeps the array's order. That
  // order is then the one shown in usage texts that join the values.
  return Strings(values.begin(), values.end());
}

// The role is what marks a dry run: checkFlags copies the flag's state into out.dryRun by role,
// and hasDryRun looks for the role too. A flag that merely had this name would do neither.
flagSpec dryRunFlag(std::string usage) {
  return flagSpec{.name = "dry-run", .kind = flagKind::Bool, .usage = std::move(usage), .role = flagRole::DryRun};
}

// For rows where a stray word must be an error, such as the two create commands. A row that names
// no positional rule takes the default of its type instead.
const positionalSpec kNoPositional{.kind = positionalKind::None};
// The noun ends up in the errors of checkPositional, for example "pr merge requires exactly one
// pull request number", so it has to read well after those words.
const positionalSpec kPullRequestNumber{.kind = positionalKind::Number, .noun = "pull request number"};
const positionalSpec kOptionalPullRequestNumber{.kind = positionalKind::OptionalNumber, .noun = "pull request number"};

// The three body sources, which differ from command to command only in
// their nouns.
std::vector<flagSpec> bodyFlags(const std::string& noun) {
  // The shared group makes checkGroup refuse two sources at once, but it does not demand one: that
  // takes "body" in the row's requiredGroups. readsStdin lets checkStdinReaders count --body-stdin
  // against flags of other groups.
  return {
      flagSpec{.name = "body", .usage = noun + " body", .exclusiveGroup = "body"},
      flagSpec{.name = "body-file",
               .usage = "read " + noun + " body from file",
               .takesFile = true,
               .exclusiveGroup = "body"},
      flagSpec{.name = "body-stdin",
               .kind = flagKind::Bool,
               .usage = "read " + noun + " body from stdin",
               .exclusiveGroup = "body",
               .readsStdin = true},
  };
}

// The paging flags of the list commands, after each command's own flags.
std::vector<flagSpec> pagingFlags(const std::string& nouns) {
  // --page and --all share a group and so exclude each other, while --limit stands outside it and
  // may go with either. Both number flags have no default here, so when they are left out
  // checkFlag leaves them unparsed and marked as not given.
  return {
      flagSpec{.name = "page",
               .kind = flagKind::Number,
               .usage = "page of the forge's list to read, from 1 (default: the first page only)",
               .exclusiveGroup = "page",
               .toolDefault = "1"},
      flagSpec{.name = "limit",
               .kind = flagKind::Number,
               .usage = nouns + " per page; the forge caps it, by default at " + std::to_string(kForgeMaxPageSize)},
      flagSpec{.name = "all",
               .kind = flagKind::Bool,
               .usage = "read every page, at most " + std::to_string(kAllItemsLimit) + " " + nouns +
                        " (then truncated is true)",
               .exclusiveGroup = "page"},
  };
}

// The title and the three body sources of the two create commands.
std::vector<flagSpec> createFlags(const std::string& noun) {
  // The title is trimmed before checkFlag tests whether it is empty, so a title of blanks alone is
  // refused with "--title is required". The body sources are optional here.
  return joined({flagSpec{.name = "title", .usage = noun + " title", .trimmed = true, .required = true}},
                bodyFlags(noun));
}

// The body sources of a comment, exactly one of which must be given, and
// its dry run.
std::vector<flagSpec> commentFlags() {
  // These flags alone accept a comment without a body. The "exactly one" rule holds because both
  // comment rows list "body" in requiredGroups, and another row that uses these flags would have
  // to do the same.
  auto flags = bodyFlags("comment");
  flags.push_back(dryRunFlag("show request without adding a comment"));
  return flags;
}

// The flags of `pr create`: the title and body, the two branches, the dry run.
std::vector<flagSpec> pullRequestCreateFlags() {
  auto flags = createFlags("pull request");
  // Neither branch flag has a defaultValue; the fallbacks are only described in the schema text.
  // When one is left out, checkFlag hands on empty text with given false, and choosing the branch
  // is left to the code behind the action.
  flags.push_back(flagSpec{.name = "head",
                           .usage = "head branch",
                           .schemaUsage = "head branch; defaults to current git branch",
                           .trimmed = true});
  flags.push_back(flagSpec{.name = "base",
                           .usage = "base branch",
                           .schemaUsage = "base branch; defaults to origin HEAD or main",
                           .trimmed = true});
  flags.push_back(dryRunFlag("show request without creating a pull request"));
  return flags;
}

// Puts the four common keys in front of the command's own: {"comment"} becomes ok, server, owner,
// repository, comment. Rows whose result names no repository, such as `schema`, list their fields
// without it.
Strings withRepo(Strings more) {
  Strings all = {"ok", "server", "owner", "repository"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Shared by `pr status` and `pr wait`, so a key added here shows up in the declared output of
// both. It is built with this file's other static objects, and the table copies it, so the first
// call of commandTable must come after that.
const Strings kStatusFields = {"number",    "state",    "mergeable", "ci_state", "ci_complete",
                               "ci_passed", "statuses", "ci_run",    "ci_log"};

// A wait reports what a status reports and then how the wait ended: 4 common keys, the 9 of
// kStatusFields and 4 of its own, 17 in all.
Strings waitFields() {
  Strings all = withRepo(kStatusFields);
  all.insert(all.end(), {"timed_out", "no_ci", "wait_result", "polls"});
  return all;
}

// The commands of the review half of work on a pull request: comment,
// review, read the diff. Listed after the others.
void appendReviewCommands(std::vector<commandSpec>& t) {
  // Each set of notes exists twice because the two front ends name things differently: the command
  // line has --body and --dry-run, a tool has body and dry-run. schemaOf publishes the agentNotes
  // set.
  const Strings commentNotes = {"Give the body with exactly one of --body, --body-file, or --body-stdin.",
                                "Use --dry-run before commenting when you need to inspect the request."};
  const Strings commentToolNotes = {"Give the comment's text in body.",
                                    "Use dry-run before commenting when you need to inspect the request."};
  // Designated initialisers must follow the order in which the members are declared, here and in
  // the other rows, or the code does not compile. positional is the rule that checkPositional
  // enforces, while args only describes the same argument in the schema, so a change to one calls
  // for a change to the other.
  t.push_back({
      .path = {"issue", "comment"},
      .usage = "comment on a ForgeJo issue",
      .argsUsage = "<number>",
      .positional = {.kind = positionalKind::Number, .noun = "issue number"},
      .args = {{.Name = "number", .Usage = "issue number", .Required = true}},
      .flags = commentFlags(),
      .requiredGroups = {"body"},
      .examples = {"vorn issue comment 7 --body \"Fixed by #9.\"",
                   "vorn issue comment 7 --body-file /path/to/comment.md --dry-run"},
      .successFields = withRepo({"comment"}),
      .effects = sideEffect::RemoteCreate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = commentNotes,
      .toolNotes = commentToolNotes,
      .action = bindAction(issueCommentAction),
  });
  // These are copies, so the extra note below reaches the pull request row and not the issue row.
  Strings prCommentNotes = commentNotes;
  Strings prCommentToolNotes = commentToolNotes;
  // The loop goes over pointers in order to change the two lists themselves; a loop over a braced
  // list of the vectors would work on copies.
  for (auto* notes : {&prCommentNotes, &prCommentToolNotes}) {
    notes->push_back("A reply to a review's line comment is a new comment here: name the file and line it answers.");
  }
  t.push_back({
      .path = {"pr", "comment"},
      .usage = "comment on a ForgeJo pull request",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = commentFlags(),
      .requiredGroups = {"body"},
      .examples = {"vorn pr comment 9 --body \"Done: the handler checks the error now.\"",
                   "vorn pr comment 9 --body-file /path/to/comment.md --dry-run"},
      .successFields = withRepo({"comment"}),
      .effects = sideEffect::RemoteCreate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = prCommentNotes,
      .toolNotes = prCommentToolNotes,
      .action = bindAction(pullRequestCommentAction),
  });
  // One list feeds both the usage text and the allowed values of --event, so what the help shows
  // and what checkFlag accepts cannot drift apart.
  const Strings events = strings(kReviewEvents);
  // For a missing or blank event the answer is "--event is required", since checkFlag tests that
  // before the allowed values. Other text that is not in the list is answered with "unsupported
  // review event" and the quoted value.
  std::vector<flagSpec> reviewFlags = joined({flagSpec{.name = "event",
                                                       .usage = "review event: " + join(events, ", "),
                                                       .schemaUsage = "review event",
                                                       .allowedValues = events,
                                                       .valueNoun = "review event",
                                                       .trimmed = true,
                                                       .required = true}},
                                             bodyFlags("review"));
  // The two sources of line comments form a group of their own, apart from "body". A review may
  // therefore take its body from a file and its comments from standard input, or the other way
  // round, but not two sources of the same kind.
  reviewFlags.push_back(flagSpec{.name = "comments-file",
                                 .usage = "read line comments (a JSON array) from file",
                                 .takesFile = true,
                                 .exclusiveGroup = "comments"});
  reviewFlags.push_back(flagSpec{.name = "comments-stdin",
                                 .kind = flagKind::Bool,
                                 .usage = "read line comments (a JSON array) from stdin",
                                 .exclusiveGroup = "comments",
                                 .readsStdin = true});
  reviewFlags.push_back(dryRunFlag("show request without submitting a review"));
  // ToolsOnly makes schemaOf leave this flag out of the command descriptions. It belongs to no
  // exclusive group, so checkGroup does not weigh it against --comments-file or --comments-stdin.
  // checkFlags does not look at the offer and handles it like the other flags.
  reviewFlags.push_back(flagSpec{
      .name = "comments",
      .kind = flagKind::ObjectList,
      .usage = "line comments of the review, each on a line of a file the pull request changes",
      .itemFields = {{.name = "path", .description = "the file, as the diff names it", .required = true},
                     {.name = "line",
                      .kind = fieldKind::Integer,
                      .description = "the line of the file, counted from 1, on its side",
                      .required = true},
                     {.name = "side",
                      .description = "new: the file as the pull request leaves it; old: as it was (default: new)",
                      .values = {"new", "old"}},
                     {.name = "body", .description = "the comment's text", .required = true}},
      .offer = flagOffer::ToolsOnly});
  // The two texts state the same entry format as itemFields above, including the default side, and
  // have to be changed along with it.
  constexpr const char* kReviewComments =
      "Line comments are a JSON array of {\"path\": file, \"line\": N, \"side\": \"new\" or \"old\" (default "
      "new), \"body\": text}, from --comments-file or --comments-stdin.";
  constexpr const char* kReviewToolComments =
      "Give line comments in comments, an array of {\"path\": file, \"line\": N, \"side\": \"new\" or \"old\" "
      "(default new), \"body\": text}; a bad entry is refused with its position before anything is sent.";
  constexpr const char* kReviewNeeds = "request-changes needs a body; comment needs a body or line comments.";
  constexpr const char* kReviewHead =
      "The review is about the pull request's head commit when the command runs; the request names it in "
      "commit_id.";
  // There is no requiredGroups here, unlike in the comment rows: an approval may come without a
  // body. Which events need a body depends on the value of --event, which checkGroup does not see,
  // so that rule appears in this table only as a note.
  t.push_back({
      .path = {"pr", "review"},
      .usage = "review a ForgeJo pull request",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = reviewFlags,
      .examples = {"vorn pr review 9 --event approve --body \"Looks good.\"",
                   "vorn pr review 9 --event request-changes --body-file /path/to/review.md --comments-file "
                   "/path/to/comments.json --dry-run"},
      .successFields = withRepo({"review"}),
      .effects = sideEffect::RemoteCreate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = {"Only approve or request changes when explicitly asked.", kReviewComments, kReviewNeeds,
                     kReviewHead, "Use --dry-run before submitting when you need to inspect the request."},
      .toolNotes = {"Only approve or request changes when explicitly asked.", "Give the review's text in body.",
                    kReviewToolComments, kReviewNeeds, kReviewHead,
                    "Use dry-run before submitting when you need to inspect the request."},
      .action = bindAction(pullRequestReviewAction),
  });
  // A command that only reads: it names no side effect and has no dry run, and a token is
  // optional. The truncated field matters to callers, because a diff that was cut still gives a
  // success document, with fewer files in it.
  t.push_back({
      .path = {"pr", "diff"},
      .usage = "show a ForgeJo pull request's diff",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .examples = {"vorn pr diff 9"},
      .successFields = withRepo({"files", "totals", "truncated"}),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .agentNotes = {"Each file carries its status, its counts and its hunks in patch; a diff larger than 8 MiB is "
                     "cut, truncated is true, and files holds only the files read whole."},
      .view = pullRequestDiffView(),
      .action = bindAction(pullRequestDiffAction),
  });
  constexpr const char* kReviewsLines =
      "Each review carries its line comments: path, position (a line of the file as the pull request leaves it) or "
      "original_position (a line of the file as it was), and diff_hunk, the diff up to that line.";
  constexpr const char* kReviewsStale = "A review whose stale is true is about an earlier head commit.";
  // The two lists of notes differ only in their last line, which names the next step as each front
  // end calls it: vorn pr comment on the command line, pr_comment as a tool.
  t.push_back({
      .path = {"pr", "reviews"},
      .usage = "show a ForgeJo pull request's reviews",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .examples = {"vorn pr reviews 9"},
      .successFields = withRepo({"reviews", "truncated"}),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .agentNotes = {kReviewsLines, kReviewsStale,
                     "Answer a line comment with vorn pr comment, naming the file and line it answers."},
      .toolNotes = {kReviewsLines, kReviewsStale,
                    "Answer a line comment with pr_comment, naming the file and line it answers."},
      .view = listView("reviews", "reviews"),
      .action = bindAction(pullRequestReviewsAction),
  });
}

// The commands that work in the checkout alone, and the issue commands.
void appendLocalAndIssueCommands(std::vector<commandSpec>& t) {
  // Words lets any number of words through checkPositional, so `schema pr ls` arrives as {"pr",
  // "ls"} and `schema` as an empty list. A path that matches nothing is refused later, by
  // schemaAction. The row sets no repo use and no auth need.
  t.push_back({
      .path = {"schema"},
      .usage = "show command schema as JSON",
      .schemaUsage = "show this command schema as JSON",
      .argsUsage = "[command path]",
      .positional = {.kind = positionalKind::Words},
      .args = {{.Name = "path", .Usage = "optional command path to filter, for example: pr ls", .Required = false}},
      .examples = {"vorn schema", "vorn schema pr ls"},
      .successFields = {"ok", "schema_version", "name", "usage", "commands"},
      .view = listView("commands", "commands"),
      .action = bindAction(schemaAction),
  });
  // Needs the repository but names neither a network use nor an auth need: its result comes from
  // the repository context that the action is handed.
  t.push_back({
      .path = {"context"},
      .usage = "show ForgeJo repository context as JSON",
      .examples = {"vorn context"},
      .successFields = withRepo({"source", "remote"}),
      .repo = repoUse::Resolved,
      .action = bindAction(contextAction),
  });
  // The server may come as an argument or be inferred from the git remote, which is why the
  // repository is left to the action instead of being resolved for each call. schemaOf still
  // reports the repository context as required, since it tests only for None. The optional
  // argument is kept as text in out.words, and a second one is refused with "auth token accepts at
  // most one server argument".
  t.push_back({
      .path = {"auth", "token"},
      .usage = "store a ForgeJo token from stdin",
      .positional = {.kind = positionalKind::OptionalText, .noun = "server argument"},
      .args = {{.Name = "server",
                .Usage = "optional ForgeJo server or URL; omit to infer from git remote origin",
                .Required = false}},
      .examples = {"printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token",
                   "printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token forgejo.example.com"},
      .successFields = {"ok", "server", "path", "source", "remote"},
      .keyNotes = {{"path", "the token store the token was saved in"},
                   {"source", "git_remote, or argument when a server argument is given"},
                   {"remote", "left out when a server argument is given"}},
      .effects = sideEffect::LocalAuthWrite,
      .repo = repoUse::ByAction,
      // A token must never pass through an agent's context.
      .tool = toolOffer::Withheld,
      .agentNotes = {"Pass the token on stdin; never put tokens in command arguments or logs."},
      .action = bindAction(authTokenAction),
  });
  const Strings issueStates = strings(kIssueStates);
  // --state has no default, so checkFlag accepts its absence and passes on empty text. The key
  // notes name --state among the flags that bring in the paging keys, whereas the notes of `pr ls`
  // do not name --status.
  t.push_back({
      .path = {"issue", "ls"},
      .usage = "list ForgeJo issues",
      .flags = joined({flagSpec{.name = "state",
                                .usage = "filter by state: " + join(issueStates, ", "),
                                .allowedValues = issueStates,
                                .valueNoun = "issue state",
                                .trimmed = true}},
                      pagingFlags("issues")),
      .examples = {"vorn issue ls"},
      .successFields = withRepo({"issues"}),
      .keyNotes = listKeyNotes("issues", "issues", "--state, --page, --limit or --all"),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .view = forgeListView("issues", "issues"),
      .action = bindAction(issueListAction),
  });
  // Takes exactly one number: both `issue show` and `issue show 7 8` fail with "issue show
  // requires exactly one issue number".
  t.push_back({
      .path = {"issue", "show"},
      .usage = "show ForgeJo issue details",
      .argsUsage = "<number>",
      .positional = {.kind = positionalKind::Number, .noun = "issue number"},
      .args = {{.Name = "number", .Usage = "issue number", .Required = true}},
      .examples = {"vorn issue show 7"},
      .successFields = withRepo({"issue", "comments"}),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .view = listView("comments", "comments"),
      .action = bindAction(issueShowAction),
  });
  auto issueCreateFlags = createFlags("issue");
  // Added after the title and body flags, and the place counts: flags are checked and listed in
  // the schema in row order.
  issueCreateFlags.push_back(dryRunFlag("show request without creating an issue"));
  // The title is required through its own flag. The body is not, because the row leaves
  // requiredGroups unset, so the notes say "only one of" where those of the comment commands say
  // "exactly one of".
  t.push_back({
      .path = {"issue", "create"},
      .usage = "create a ForgeJo issue",
      .positional = kNoPositional,
      .flags = issueCreateFlags,
      .examples = {"vorn issue create --title \"Title\" --body-file /path/to/body.md",
                   "vorn issue create --title \"Title\" --body \"Body\" --dry-run"},
      .successFields = withRepo({"issue"}),
      .effects = sideEffect::RemoteCreate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = {"Use only one of --body, --body-file, or --body-stdin.",
                     "Use --dry-run before creating when you need to inspect the request."},
      .toolNotes = {"Give the body as text in body.",
                    "Use dry-run before creating when you need to inspect the request."},
      .action = bindAction(issueCreateAction),
  });
}

// The pull request commands of the CI half of the work: list, status, wait,
// logs, create, merge, close.
void appendPullCommands(std::vector<commandSpec>& t) {
  const Strings states = strings(kPullRequestStates);
  // The command's own filter comes before the paging flags, so a bad --status is reported ahead of
  // a bad --page. Empty text passes as no filter, as there is no default.
  t.push_back({
      .path = {"pr", "ls"},
      .usage = "list ForgeJo pull requests",
      .flags = joined({flagSpec{.name = "status",
                                .usage = "filter by status: " + join(states, ", "),
                                .allowedValues = states,
                                .valueNoun = "pull request status",
                                .trimmed = true}},
                      pagingFlags("pull requests")),
      .examples = {"vorn pr ls", "vorn pr ls --status open"},
      .successFields = withRepo({"pull_requests"}),
      .keyNotes = listKeyNotes("pull_requests", "pull requests", "--page, --limit or --all"),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .view = forgeListView("pull_requests", "pull requests"),
      .action = bindAction(pullRequestListAction),
  });
  // Without a number, out.number is left unset and the action works from the current branch's open
  // pull request. The key notes come from the same function as those of `pr wait`, so both
  // describe the shared keys in the same words.
  t.push_back({
      .path = {"pr", "status"},
      .usage = "show pull request mergeability and CI status",
      .argsUsage = "[number]",
      .positional = kOptionalPullRequestNumber,
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .examples = {"vorn pr status", "vorn pr status 9"},
      .successFields = withRepo(kStatusFields),
      .keyNotes = statusKeyNotes(),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .branch = branchQuery::StartedEarly,
      .agentNotes = {"Use mergeable, ci_complete, and ci_passed before deciding whether a PR is ready to merge."},
      .view = listView("statuses", "statuses"),
      .action = bindAction(pullRequestStatusAction),
  });
  // The positional rule is spelled out here instead of using kOptionalPullRequestNumber because
  // this row differs in its order: flags are checked first. The Deadline role makes checkFlags
  // copy the timeout into out.timeLimit, and as durations are parsed from their default too, the
  // limit is set even when --timeout is left out.
  t.push_back({
      .path = {"pr", "wait"},
      .usage = "wait for pull request CI to complete",
      .argsUsage = "[number]",
      .positional = {.kind = positionalKind::OptionalNumber,
                     .noun = "pull request number",
                     .order = checkOrder::FlagsFirst},
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .flags = {flagSpec{.name = "timeout",
                         .kind = flagKind::Duration,
                         .usage = "maximum time to wait",
                         .defaultValue = formatDuration(kDefaultWaitTimeout),
                         .role = flagRole::Deadline},
                flagSpec{.name = "interval",
                         .kind = flagKind::Duration,
                         .usage = "poll interval",
                         .defaultValue = formatDuration(kDefaultWaitInterval)}},
      .examples = {"vorn pr wait", "vorn pr wait 9 --timeout 10m --interval 15s"},
      .successFields = waitFields(),
      .keyNotes = joined(statusKeyNotes(),
                         {{"no_ci",
                           "whether the last poll showed no status, no run and mergeable true; also true beside "
                           "wait_result closed or timed_out, after a single poll"}}),
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .agentNotes = {kWaitUse, kWaitStops, kWaitNoCI,
                     "If ci_complete is true and ci_passed is false, run vorn pr logs next."},
      .toolNotes = {kWaitUse, kWaitStops, kWaitNoCI,
                    "If ci_complete is true and ci_passed is false, call pr_logs next.", kWaitToolLimit},
      .view = listView("statuses", "statuses"),
      .action = bindAction(pullRequestWaitAction),
  });
  // The notes steer a reader to the summary first, as the logs can be long and are cut at their
  // budget. The tool notes add how an oversized result arrives and which arguments fetch the rest,
  // which has no counterpart in the command line's notes.
  t.push_back({
      .path = {"pr", "logs"},
      .usage = "show pull request CI logs",
      .argsUsage = "[number]",
      .positional = kOptionalPullRequestNumber,
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .examples = {"vorn pr logs", "vorn pr logs 9"},
      .successFields =
          withRepo({"number", "head_sha", "ci_run", "summary", "interesting_messages", "logs", "truncated"}),
      .keyNotes = {{"summary",
                    "its checks are one per message that a check matches, not one per job: a job can have several"},
                   {"truncated", "true when the 1 MiB budget of log text cut the logs"}},
      .repo = repoUse::Resolved,
      .auth = authNeed::OptionalToken,
      .network = networkUse::Forge,
      .branch = branchQuery::StartedEarly,
      .agentNotes = {"Start with summary.checks and interesting_messages before reading full logs."},
      .toolNotes = {"Start with summary.checks and interesting_messages before reading full logs.",
                    "A result larger than the server's budget comes as a digest: the failing checks, the messages "
                    "of kind error (each keeping its end), and an index of the logs; result_cut says what was left "
                    "out and which arguments (part, log, start, count) fetch it."},
      .view = pullRequestLogsView(),
      .action = bindAction(pullRequestLogsAction),
  });
  // --head and --base may both be left out, and only the title is required. Since the row takes no
  // positional arguments, an unquoted title such as --title Fix typo leaves a stray word, which is
  // refused.
  t.push_back({
      .path = {"pr", "create"},
      .usage = "create a ForgeJo pull request",
      .positional = kNoPositional,
      .flags = pullRequestCreateFlags(),
      .examples = {"vorn pr create --title \"Title\" --body-file /path/to/body.md",
                   "vorn pr create --title \"Title\" --body \"Body\" --dry-run"},
      .successFields = withRepo({"pull_request"}),
      .effects = sideEffect::RemoteCreate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = {"Use only one of --body, --body-file, or --body-stdin.",
                     "Use --dry-run before creating when you need to inspect the request."},
      .toolNotes = {"Give the body as text in body.",
                    "Use dry-run before creating when you need to inspect the request."},
      .action = bindAction(pullRequestCreateAction),
  });
  // The default "merge" has to be one of these methods: checkFlag tests the default against the
  // allowed values as well, so every call without --method would fail if it were missing from the
  // list.
  const Strings methods = strings(kMergeMethods);
  // RemoteMerge has its own text in the schema, remote_merge, which sets this row apart from `pr
  // close`, a remote_update. The checks named in the notes are advice to the agent; the table does
  // not enforce them.
  t.push_back({
      .path = {"pr", "merge"},
      .usage = "merge a ForgeJo pull request",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = {flagSpec{.name = "method",
                         .usage = "merge method: " + join(methods, ", "),
                         .schemaUsage = "merge method",
                         .defaultValue = "merge",
                         .allowedValues = methods,
                         .valueNoun = "merge method",
                         .trimmed = true},
                dryRunFlag("show request without merging a pull request")},
      .examples = {"vorn pr merge 9 --method squash", "vorn pr merge 9 --method squash --dry-run"},
      .successFields = withRepo({"merged", "number", "method"}),
      .effects = sideEffect::RemoteMerge,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = {"Only merge when explicitly asked.",
                     "Check vorn pr status first and require mergeable, ci_complete, and ci_passed unless the user "
                     "overrides."},
      .toolNotes = {"Only merge when explicitly asked.",
                    "Call pr_status first and require mergeable, ci_complete, and ci_passed unless the user "
                    "overrides."},
      .action = bindAction(pullRequestMergeAction),
  });
  // The number is mandatory here, as it is for `pr merge`: unlike the status, wait and logs
  // commands, this row does not fall back to the current branch's pull request.
  t.push_back({
      .path = {"pr", "close"},
      .usage = "close a ForgeJo pull request",
      .argsUsage = "<number>",
      .positional = kPullRequestNumber,
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = {dryRunFlag("show request without closing a pull request")},
      .examples = {"vorn pr close 9", "vorn pr close 9 --dry-run"},
      .successFields = withRepo({"closed", "number"}),
      .effects = sideEffect::RemoteUpdate,
      .repo = repoUse::Resolved,
      .auth = authNeed::TokenRequired,
      .network = networkUse::Forge,
      .agentNotes = {"Only close when explicitly asked.",
                     "Use --dry-run before closing when you need to inspect the request."},
      .toolNotes = {"Only close when explicitly asked.",
                    "Use dry-run before closing when you need to inspect the request."},
      .action = bindAction(pullRequestCloseAction),
  });
}

// The order of these calls is the order of the table, and the command descriptions are built by
// walking it: schema, context, auth and issue commands first, then the CI half of the pr commands,
// then comment, review, diff and reviews.
std::vector<commandSpec> buildTable() {
  std::vector<commandSpec> t;
  appendLocalAndIssueCommands(t);
  appendPullCommands(t);
  appendReviewCommands(t);
  return t;
}

// The words are part of the schema's output, so a reader of the JSON sees a change. "json" does
// not come up for the comments flag of `pr review`, which schemaOf skips before asking for its
// type. The return at the end covers a value outside the enumeration.
const char* schemaType(flagKind kind) {
  switch (kind) {
    case flagKind::String:
      return "string";
    case flagKind::Bool:
      return "bool";
    case flagKind::Duration:
      return "duration";
    case flagKind::Number:
      return "int";
    case flagKind::ObjectList:
      return "json";
  }
  return "string";
}

}  // namespace

// Joins the path with spaces, so {"pr", "wait"} reads "pr wait" in error messages, without the
// program's name.
std::string commandSpec::displayName() const { return join(path, " "); }

// Looks at the role of the flags, so a row says it supports a dry run exactly when checkFlags
// would fill in out.dryRun for it.
bool commandSpec::hasDryRun() const {
  return std::ranges::any_of(flags, [](const flagSpec& f) { return f.role == flagRole::DryRun; });
}

// Command and tool descriptions both take their text from here, so each effect reads the same in
// either schema. A new effect needs its own case, or it would be published as "none".
const char* sideEffectsText(sideEffect effects) {
  switch (effects) {
    case sideEffect::None:
      return "none";
    case sideEffect::LocalAuthWrite:
      return "local_auth_write";
    case sideEffect::RemoteCreate:
      return "remote_create";
    case sideEffect::RemoteMerge:
      return "remote_merge";
    case sideEffect::RemoteUpdate:
      return "remote_update";
  }
  return "none";
}

// No need for a token gives empty text, not "none" as sideEffectsText does for no effect, so a
// reader has to treat the two fields differently.
const char* authNeedText(authNeed auth) {
  switch (auth) {
    case authNeed::None:
      return "";
    case authNeed::OptionalToken:
      return "optional_token";
    case authNeed::TokenRequired:
      return "token_required";
  }
  return "";
}

// Built on the first call and kept until the program ends; C++ guarantees that only one thread
// builds it. The vector is const, so references and pointers to its rows stay valid, which
// findCommand relies on.
const std::vector<commandSpec>& commandTable() {
  static const std::vector<commandSpec> table = buildTable();
  return table;
}

// The whole path must match: {"pr", "ls"} finds its row, but {"pr"} and {"pr", "ls", "9"} give
// null. Callers have to test for null. The pointer leads into the static table and must not be
// deleted.
const commandSpec* findCommand(const std::vector<std::string>& path) {
  auto row = std::ranges::find(commandTable(), path, &commandSpec::path);
  return row == commandTable().end() ? nullptr : &*row;
}

// These are the first words of the table's two-word paths. `schema` and `context` stand alone and
// belong to no group, and the table has no row for a group word by itself.
const std::vector<groupSpec>& commandGroups() {
  static const std::vector<groupSpec> groups = {
      {"auth", "manage ForgeJo authentication"},
      {"issue", "work with ForgeJo issues"},
      {"pr", "work with ForgeJo pull requests"},
  };
  return groups;
}

// Copies what it needs, so the description does not depend on the row afterwards. keyNotes,
// toolNotes and requiredGroups are not carried over: a reader learns of a required group only from
// the notes, if they mention it.
commandSchema schemaOf(const commandSpec& row) {
  commandSchema c;
  c.Path = row.path;
  c.Usage = row.schemaText();
  c.Args = row.args;
  // Makes the list present even for a command without flags: `pr diff` gets an empty list, not a
  // missing one. The push_back below also needs the list to exist.
  c.Flags.emplace();
  for (const auto& f : row.flags) {
    // Flags meant for tools only would mislead a command line user, so `pr review` is described
    // without comments but with --comments-file and --comments-stdin.
    if (f.offer == flagOffer::ToolsOnly) continue;
    flagSchema fs;
    fs.Name = f.name;
    fs.Type = schemaType(f.kind);
    fs.Usage = f.schemaText();
    fs.Required = f.required;
    fs.Default = f.defaultValue;
    fs.AllowedValues = f.allowedValues;
    fs.TakesFile = f.takesFile;
    fs.MutuallyExclusiveGroup = f.exclusiveGroup;
    // The entry is made anew in each round, so moving it out here leaves nothing behind for the
    // next flag.
    c.Flags->push_back(std::move(fs));
  }
  c.Examples = row.examples;
  c.Output.SuccessFields = row.successFields;
  c.Output.ErrorField = "error";
  c.SideEffects = sideEffectsText(row.effects);
  c.DryRun = row.hasDryRun();
  // Anything but None counts, including ByAction: `auth token` is described as needing a
  // repository although a server argument can take its place.
  c.RequiresRepoContext = row.repo != repoUse::None;
  c.RequiresAuth = authNeedText(row.auth);
  c.AgentNotes = row.agentNotes;
  return c;
}

}  // namespace vorn
