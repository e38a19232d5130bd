#include "schema/catalogue.hpp"

#include "app/defaults.hpp"
#include "core/duration.hpp"

namespace vorn {

namespace {

using Strings = std::vector<std::string>;

constexpr const char* kOptionalPRNumber = "optional pull request number; omit to use current branch's open PR";

flagSchema flag(std::string name, std::string type, std::string usage) {
  flagSchema f;
  f.Name = std::move(name);
  f.Type = std::move(type);
  f.Usage = std::move(usage);
  return f;
}

flagSchema bodyFlag(std::string name, std::string type, std::string usage, bool takesFile) {
  flagSchema f = flag(std::move(name), std::move(type), std::move(usage));
  f.TakesFile = takesFile;
  f.MutuallyExclusiveGroup = "body";
  return f;
}

flagSchema required(flagSchema f) {
  f.Required = true;
  return f;
}

commandSchema entry(Strings path, std::string usage, std::string sideEffects, bool dryRun, bool repo,
                    std::string auth, Strings successFields) {
  commandSchema c;
  c.Path = std::move(path);
  c.Usage = std::move(usage);
  c.SideEffects = std::move(sideEffects);
  c.DryRun = dryRun;
  c.RequiresRepoContext = repo;
  c.RequiresAuth = std::move(auth);
  c.Output.SuccessFields = std::move(successFields);
  c.Output.ErrorField = "error";
  return c;
}

// The flags of the two create commands, which differ only in their nouns.
std::vector<flagSchema> createFlags(const std::string& noun) {
  return {
      required(flag("title", "string", noun + " title")),
      bodyFlag("body", "string", noun + " body", false),
      bodyFlag("body-file", "string", "read " + noun + " body from file", true),
      bodyFlag("body-stdin", "bool", "read " + noun + " body from stdin", false),
  };
}

}  // namespace

std::vector<commandSchema>& normalizeCommandSchemas(std::vector<commandSchema>& commands) {
  for (auto& c : commands) {
    if (!c.Args) c.Args.emplace();
    if (!c.Flags) c.Flags.emplace();
    if (!c.Examples) c.Examples.emplace();
    if (!c.AgentNotes) c.AgentNotes.emplace();
    for (auto& f : *c.Flags) {
      if (!f.AllowedValues) f.AllowedValues.emplace();
    }
  }
  return commands;
}

std::vector<commandSchema> appSchemaCommands() {
  const Strings repoFields = {"ok", "server", "owner", "repository"};
  auto withRepo = [&](Strings more) {
    Strings all = repoFields;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Strings statusFields = {"number", "state", "mergeable", "ci_state", "ci_complete",
                                "ci_passed", "statuses", "ci_run", "ci_log"};
  std::vector<commandSchema> c;

  auto& schema = c.emplace_back(entry({"schema"}, "show this command schema as JSON", "none", false, false, "",
                                      {"ok", "schema_version", "name", "usage", "commands"}));
  schema.Args = {{"path", "optional command path to filter, for example: pr ls", false}};
  schema.Examples = Strings{"vorn schema", "vorn schema pr ls"};

  auto& context = c.emplace_back(entry({"context"}, "show ForgeJo repository context as JSON", "none", false, true,
                                       "", withRepo({"source", "remote"})));
  context.Examples = Strings{"vorn context"};

  auto& auth = c.emplace_back(entry({"auth", "token"}, "store a ForgeJo token from stdin", "local_auth_write", false,
                                    true, "", {"ok", "server", "path", "source", "remote"}));
  auth.Args = {{"server", "optional ForgeJo server or URL; omit to infer from git remote origin", false}};
  auth.Examples = Strings{"printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token",
                          "printf '%s' \"$FORGEJO_TOKEN\" | vorn auth token forgejo.example.com"};
  auth.AgentNotes = Strings{"Pass the token on stdin; never put tokens in command arguments or logs."};

  auto& issueLs = c.emplace_back(
      entry({"issue", "ls"}, "list ForgeJo issues", "none", false, true, "optional_token", withRepo({"issues"})));
  issueLs.Examples = Strings{"vorn issue ls"};

  auto& issueShow = c.emplace_back(entry({"issue", "show"}, "show ForgeJo issue details", "none", false, true,
                                         "optional_token", withRepo({"issue", "comments"})));
  issueShow.Args = {{"number", "issue number", true}};
  issueShow.Examples = Strings{"vorn issue show 7"};

  auto& issueCreate = c.emplace_back(entry({"issue", "create"}, "create a ForgeJo issue", "remote_create", true, true,
                                           "token_required", withRepo({"issue"})));
  issueCreate.Flags = createFlags("issue");
  issueCreate.Flags->push_back(flag("dry-run", "bool", "show request without creating an issue"));
  issueCreate.Examples = Strings{"vorn issue create --title \"Title\" --body-file /path/to/body.md",
                                 "vorn issue create --title \"Title\" --body \"Body\" --dry-run"};
  issueCreate.AgentNotes = Strings{"Use only one of --body, --body-file, or --body-stdin.",
                                   "Use --dry-run before creating when you need to inspect the request."};

  auto& prLs = c.emplace_back(entry({"pr", "ls"}, "list ForgeJo pull requests", "none", false, true, "optional_token",
                                    withRepo({"pull_requests"})));
  flagSchema status = flag("status", "string", "filter by status: open, closed, all");
  status.AllowedValues = Strings{"open", "closed", "all"};
  prLs.Flags = {status};
  prLs.Examples = Strings{"vorn pr ls", "vorn pr ls --status open"};

  auto& prStatus = c.emplace_back(entry({"pr", "status"}, "show pull request mergeability and CI status", "none",
                                        false, true, "optional_token", withRepo(statusFields)));
  prStatus.Args = {{"number", kOptionalPRNumber, false}};
  prStatus.Examples = Strings{"vorn pr status", "vorn pr status 9"};
  prStatus.AgentNotes =
      Strings{"Use mergeable, ci_complete, and ci_passed before deciding whether a PR is ready to merge."};

  Strings waitFields = withRepo(statusFields);
  waitFields.insert(waitFields.end(), {"timed_out", "no_ci", "wait_result", "polls"});
  auto& prWait = c.emplace_back(entry({"pr", "wait"}, "wait for pull request CI to complete", "none", false, true,
                                      "optional_token", waitFields));
  prWait.Args = {{"number", kOptionalPRNumber, false}};
  flagSchema timeout = flag("timeout", "duration", "maximum time to wait");
  timeout.Default = formatDuration(kDefaultWaitTimeout);
  flagSchema interval = flag("interval", "duration", "poll interval");
  interval.Default = formatDuration(kDefaultWaitInterval);
  prWait.Flags = {timeout, interval};
  prWait.Examples = Strings{"vorn pr wait", "vorn pr wait 9 --timeout 10m --interval 15s"};
  prWait.AgentNotes = Strings{
      "Use before deciding whether to merge or when asked to report after CI finishes.",
      "Stops when CI completes, the PR closes, a mergeable PR has no CI status/run on a confirmation poll, or "
      "timeout is reached; inspect wait_result.",
      "If no_ci is true, report that no CI status was observed and do not treat it as passed unless policy allows "
      "no-CI merges.",
      "If ci_complete is true and ci_passed is false, run vorn pr logs next."};

  auto& prLogs = c.emplace_back(
      entry({"pr", "logs"}, "show pull request CI logs", "none", false, true, "optional_token",
            withRepo({"number", "head_sha", "ci_run", "summary", "interesting_messages", "logs", "truncated"})));
  prLogs.Args = {{"number", kOptionalPRNumber, false}};
  prLogs.Examples = Strings{"vorn pr logs", "vorn pr logs 9"};
  prLogs.AgentNotes = Strings{"Start with summary.checks and interesting_messages before reading full logs."};

  auto& prCreate = c.emplace_back(entry({"pr", "create"}, "create a ForgeJo pull request", "remote_create", true, true,
                                        "token_required", withRepo({"pull_request"})));
  prCreate.Flags = createFlags("pull request");
  prCreate.Flags->push_back(flag("head", "string", "head branch; defaults to current git branch"));
  prCreate.Flags->push_back(flag("base", "string", "base branch; defaults to origin HEAD or main"));
  prCreate.Flags->push_back(flag("dry-run", "bool", "show request without creating a pull request"));
  prCreate.Examples = Strings{"vorn pr create --title \"Title\" --body-file /path/to/body.md",
                              "vorn pr create --title \"Title\" --body \"Body\" --dry-run"};
  prCreate.AgentNotes = Strings{"Use only one of --body, --body-file, or --body-stdin.",
                                "Use --dry-run before creating when you need to inspect the request."};

  auto& prMerge = c.emplace_back(entry({"pr", "merge"}, "merge a ForgeJo pull request", "remote_merge", true, true,
                                       "token_required", withRepo({"merged", "number", "method"})));
  prMerge.Args = {{"number", "pull request number", true}};
  flagSchema method = flag("method", "string", "merge method");
  method.Default = "merge";
  method.AllowedValues = Strings{"merge", "squash", "rebase", "rebase-merge", "fast-forward-only", "manually-merged"};
  prMerge.Flags = {method, flag("dry-run", "bool", "show request without merging a pull request")};
  prMerge.Examples = Strings{"vorn pr merge 9 --method squash", "vorn pr merge 9 --method squash --dry-run"};
  prMerge.AgentNotes = Strings{
      "Only merge when explicitly asked.",
      "Check vorn pr status first and require mergeable, ci_complete, and ci_passed unless the user overrides."};

  auto& prClose = c.emplace_back(entry({"pr", "close"}, "close a ForgeJo pull request", "remote_update", true, true,
                                       "token_required", withRepo({"closed", "number"})));
  prClose.Args = {{"number", "pull request number", true}};
  prClose.Flags = {flag("dry-run", "bool", "show request without closing a pull request")};
  prClose.Examples = Strings{"vorn pr close 9", "vorn pr close 9 --dry-run"};
  prClose.AgentNotes =
      Strings{"Only close when explicitly asked.", "Use --dry-run before closing when you need to inspect the request."};

  return normalizeCommandSchemas(c);
}

}  // namespace vorn
