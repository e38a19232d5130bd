#include "commands/table.hpp"

#include <array>

#include "app/defaults.hpp"
#include "auth/auth_command.hpp"
#include "ci/pull_status.hpp"
#include "ci/pull_wait.hpp"
#include "commands/context_command.hpp"
#include "commands/schema_command.hpp"
#include "core/duration.hpp"
#include "core/text.hpp"
#include "issues/issue_create.hpp"
#include "issues/issue_read.hpp"
#include "logs/pull_logs.hpp"
#include "pulls/pull_close.hpp"
#include "pulls/pull_create.hpp"
#include "pulls/pull_list.hpp"
#include "pulls/pull_merge.hpp"

namespace vorn {

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kOptionalPRNumber = "optional pull request number; omit to use current branch's open PR";

template <std::size_t N>
Strings strings(const std::array<std::string_view, N>& values) {
  return Strings(values.begin(), values.end());
}

flagSpec boolFlag(std::string name, std::string usage) {
  return flagSpec{.name = std::move(name), .kind = flagKind::Bool, .usage = std::move(usage)};
}

// The title and the three body sources of the two create commands, which
// differ only in their nouns.
std::vector<flagSpec> createFlags(const std::string& noun) {
  return {
      flagSpec{.name = "title", .usage = noun + " title", .required = true},
      flagSpec{.name = "body", .usage = noun + " body", .exclusiveGroup = "body"},
      flagSpec{.name = "body-file", .usage = "read " + noun + " body from file", .takesFile = true,
               .exclusiveGroup = "body"},
      flagSpec{.name = "body-stdin", .kind = flagKind::Bool, .usage = "read " + noun + " body from stdin",
               .exclusiveGroup = "body", .readsStdin = true},
  };
}

Strings withRepo(Strings more) {
  Strings all = {"ok", "server", "owner", "repository"};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

const Strings kStatusFields = {"number", "state", "mergeable", "ci_state", "ci_complete",
                               "ci_passed", "statuses", "ci_run", "ci_log"};

Strings waitFields() {
  Strings all = withRepo(kStatusFields);
  all.insert(all.end(), {"timed_out", "no_ci", "wait_result", "polls"});
  return all;
}

std::vector<commandSpec> buildTable() {
  std::vector<commandSpec> t;
  t.push_back({
      .path = {"schema"},
      .usage = "show command schema as JSON",
      .schemaUsage = "show this command schema as JSON",
      .argsUsage = "[command path]",
      .args = {{.Name = "path", .Usage = "optional command path to filter, for example: pr ls", .Required = false}},
      .examples = {"vorn schema", "vorn schema pr ls"},
      .successFields = {"ok", "schema_version", "name", "usage", "commands"},
      .sideEffects = "none",
      .action = schemaAction,
  });
  t.push_back({
      .path = {"context"},
      .usage = "show ForgeJo repository context as JSON",
      .examples = {"vorn context"},
      .successFields = withRepo({"source", "remote"}),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .action = contextAction,
  });
  t.push_back({
      .path = {"auth", "token"},
      .usage = "store a ForgeJo token from stdin",
      .args = {{.Name = "server",
                .Usage = "optional ForgeJo server or URL; omit to infer from git remote origin",
                .Required = false}},
      .examples = {"printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token",
                   "printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token forgejo.example.com"},
      .successFields = {"ok", "server", "path", "source", "remote"},
      .sideEffects = "local_auth_write",
      .requiresRepoContext = true,
      .agentNotes = {"Pass the token on stdin; never put tokens in command arguments or logs."},
      .action = authTokenAction,
  });
  t.push_back({
      .path = {"issue", "ls"},
      .usage = "list ForgeJo issues",
      .examples = {"vorn issue ls"},
      .successFields = withRepo({"issues"}),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      // The command reads no flags and ignores its arguments.
      .action = [](const Context& ctx, const cli::Invocation&, const appDeps& deps) {
        return issueListAction(ctx, deps);
      },
  });
  t.push_back({
      .path = {"issue", "show"},
      .usage = "show ForgeJo issue details",
      .argsUsage = "<number>",
      .args = {{.Name = "number", .Usage = "issue number", .Required = true}},
      .examples = {"vorn issue show 7"},
      .successFields = withRepo({"issue", "comments"}),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      .action = issueShowAction,
  });
  auto issueCreateFlags = createFlags("issue");
  issueCreateFlags.push_back(boolFlag("dry-run", "show request without creating an issue"));
  t.push_back({
      .path = {"issue", "create"},
      .usage = "create a ForgeJo issue",
      .flags = issueCreateFlags,
      .examples = {"vorn issue create --title \"Title\" --body-file /path/to/body.md",
                   "vorn issue create --title \"Title\" --body \"Body\" --dry-run"},
      .successFields = withRepo({"issue"}),
      .sideEffects = "remote_create",
      .requiresRepoContext = true,
      .requiresAuth = "token_required",
      .agentNotes = {"Use only one of --body, --body-file, or --body-stdin.",
                     "Use --dry-run before creating when you need to inspect the request."},
      .action = issueCreateAction,
  });
  const Strings states = strings(kPullRequestStates);
  t.push_back({
      .path = {"pr", "ls"},
      .usage = "list ForgeJo pull requests",
      .flags = {flagSpec{.name = "status",
                         .usage = "filter by status: " + join(states, ", "),
                         .allowedValues = states}},
      .examples = {"vorn pr ls", "vorn pr ls --status open"},
      .successFields = withRepo({"pull_requests"}),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      .action = pullRequestListAction,
  });
  t.push_back({
      .path = {"pr", "status"},
      .usage = "show pull request mergeability and CI status",
      .argsUsage = "[number]",
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .examples = {"vorn pr status", "vorn pr status 9"},
      .successFields = withRepo(kStatusFields),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      .agentNotes = {"Use mergeable, ci_complete, and ci_passed before deciding whether a PR is ready to merge."},
      .action = pullRequestStatusAction,
  });
  t.push_back({
      .path = {"pr", "wait"},
      .usage = "wait for pull request CI to complete",
      .argsUsage = "[number]",
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .flags = {flagSpec{.name = "timeout",
                         .kind = flagKind::Duration,
                         .usage = "maximum time to wait",
                         .defaultValue = formatDuration(kDefaultWaitTimeout)},
                flagSpec{.name = "interval",
                         .kind = flagKind::Duration,
                         .usage = "poll interval",
                         .defaultValue = formatDuration(kDefaultWaitInterval)}},
      .examples = {"vorn pr wait", "vorn pr wait 9 --timeout 10m --interval 15s"},
      .successFields = waitFields(),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      .agentNotes = {"Use before deciding whether to merge or when asked to report after CI finishes.",
                     "Stops when CI completes, the PR closes, a mergeable PR has no CI status/run on a confirmation "
                     "poll, or timeout is reached; inspect wait_result.",
                     "If no_ci is true, report that no CI status was observed and do not treat it as passed unless "
                     "policy allows no-CI merges.",
                     "If ci_complete is true and ci_passed is false, run vorn pr logs next."},
      .action = pullRequestWaitAction,
  });
  t.push_back({
      .path = {"pr", "logs"},
      .usage = "show pull request CI logs",
      .argsUsage = "[number]",
      .args = {{.Name = "number", .Usage = kOptionalPRNumber, .Required = false}},
      .examples = {"vorn pr logs", "vorn pr logs 9"},
      .successFields = withRepo({"number", "head_sha", "ci_run", "summary", "interesting_messages", "logs",
                                 "truncated"}),
      .sideEffects = "none",
      .requiresRepoContext = true,
      .requiresAuth = "optional_token",
      .agentNotes = {"Start with summary.checks and interesting_messages before reading full logs."},
      .action = pullRequestLogsAction,
  });
  auto prCreateFlags = createFlags("pull request");
  prCreateFlags.push_back(flagSpec{
      .name = "head", .usage = "head branch", .schemaUsage = "head branch; defaults to current git branch"});
  prCreateFlags.push_back(flagSpec{
      .name = "base", .usage = "base branch", .schemaUsage = "base branch; defaults to origin HEAD or main"});
  prCreateFlags.push_back(boolFlag("dry-run", "show request without creating a pull request"));
  t.push_back({
      .path = {"pr", "create"},
      .usage = "create a ForgeJo pull request",
      .flags = prCreateFlags,
      .examples = {"vorn pr create --title \"Title\" --body-file /path/to/body.md",
                   "vorn pr create --title \"Title\" --body \"Body\" --dry-run"},
      .successFields = withRepo({"pull_request"}),
      .sideEffects = "remote_create",
      .requiresRepoContext = true,
      .requiresAuth = "token_required",
      .agentNotes = {"Use only one of --body, --body-file, or --body-stdin.",
                     "Use --dry-run before creating when you need to inspect the request."},
      .action = pullRequestCreateAction,
  });
  const Strings methods = strings(kMergeMethods);
  t.push_back({
      .path = {"pr", "merge"},
      .usage = "merge a ForgeJo pull request",
      .argsUsage = "<number>",
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = {flagSpec{.name = "method",
                         .usage = "merge method: " + join(methods, ", "),
                         .schemaUsage = "merge method",
                         .defaultValue = "merge",
                         .allowedValues = methods},
                boolFlag("dry-run", "show request without merging a pull request")},
      .examples = {"vorn pr merge 9 --method squash", "vorn pr merge 9 --method squash --dry-run"},
      .successFields = withRepo({"merged", "number", "method"}),
      .sideEffects = "remote_merge",
      .requiresRepoContext = true,
      .requiresAuth = "token_required",
      .agentNotes = {"Only merge when explicitly asked.",
                     "Check vorn pr status first and require mergeable, ci_complete, and ci_passed unless the user "
                     "overrides."},
      .action = pullRequestMergeAction,
  });
  t.push_back({
      .path = {"pr", "close"},
      .usage = "close a ForgeJo pull request",
      .argsUsage = "<number>",
      .args = {{.Name = "number", .Usage = "pull request number", .Required = true}},
      .flags = {boolFlag("dry-run", "show request without closing a pull request")},
      .examples = {"vorn pr close 9", "vorn pr close 9 --dry-run"},
      .successFields = withRepo({"closed", "number"}),
      .sideEffects = "remote_update",
      .requiresRepoContext = true,
      .requiresAuth = "token_required",
      .agentNotes = {"Only close when explicitly asked.",
                     "Use --dry-run before closing when you need to inspect the request."},
      .action = pullRequestCloseAction,
  });
  return t;
}

const char* schemaType(flagKind kind) {
  switch (kind) {
    case flagKind::String: return "string";
    case flagKind::Bool: return "bool";
    case flagKind::Duration: return "duration";
  }
  return "string";
}

}  // namespace

bool commandSpec::hasDryRun() const {
  for (const auto& f : flags) {
    if (f.name == "dry-run") return true;
  }
  return false;
}

const std::vector<commandSpec>& commandTable() {
  static const std::vector<commandSpec> table = buildTable();
  return table;
}

const std::vector<groupSpec>& commandGroups() {
  static const std::vector<groupSpec> groups = {
      {"auth", "manage ForgeJo authentication"},
      {"issue", "work with ForgeJo issues"},
      {"pr", "work with ForgeJo pull requests"},
  };
  return groups;
}

commandSchema schemaOf(const commandSpec& row) {
  commandSchema c;
  c.Path = row.path;
  c.Usage = row.schemaUsage.empty() ? row.usage : row.schemaUsage;
  c.Args = row.args;
  c.Flags.emplace();
  for (const auto& f : row.flags) {
    flagSchema fs;
    fs.Name = f.name;
    fs.Type = schemaType(f.kind);
    fs.Usage = f.schemaUsage.empty() ? f.usage : f.schemaUsage;
    fs.Required = f.required;
    fs.Default = f.defaultValue;
    fs.AllowedValues = f.allowedValues;
    fs.TakesFile = f.takesFile;
    fs.MutuallyExclusiveGroup = f.exclusiveGroup;
    c.Flags->push_back(std::move(fs));
  }
  c.Examples = row.examples;
  c.Output.SuccessFields = row.successFields;
  c.Output.ErrorField = "error";
  c.SideEffects = row.sideEffects;
  c.DryRun = row.hasDryRun();
  c.RequiresRepoContext = row.requiresRepoContext;
  c.RequiresAuth = row.requiresAuth;
  c.AgentNotes = row.agentNotes;
  return c;
}

}  // namespace vorn
