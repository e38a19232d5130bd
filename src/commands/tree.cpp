#include "commands/tree.hpp"

#include "app/defaults.hpp"
#include "app/envelope.hpp"
#include "auth/auth_command.hpp"
#include "core/duration.hpp"
#include "core/quote.hpp"
#include "forge/curl_doer.hpp"
#include "git/context_command.hpp"
#include "git/git.hpp"
#include "issues/issue_create.hpp"
#include "issues/issue_read.hpp"
#include "pulls/pull_close.hpp"
#include "pulls/pull_create.hpp"
#include "pulls/pull_list.hpp"
#include "pulls/pull_merge.hpp"
#include "schema/schema_command.hpp"

namespace vorn {

namespace {

using cli::Command;
using cli::Flag;
using cli::Invocation;

using DepsAction = Status (*)(const Context&, const Invocation&, const appDeps&);

cli::Action bind(DepsAction action, const appDeps& deps) {
  return [action, deps](const Context& ctx, const Invocation& inv) { return action(ctx, inv, deps); };
}

Status notImplemented(const Context&, const Invocation&, const appDeps& deps) {
  return writeFailure(deps, Error{"not implemented"});
}

// The action of the root or a group: "<noun> required" without a positional
// argument, "unknown <group> command %q" with one.
cli::Action groupAction(std::string required, std::string unknownPrefix, const appDeps& deps) {
  return [required, unknownPrefix, deps](const Context&, const Invocation& inv) {
    if (inv.args().empty()) return writeFailure(deps, Error{required});
    return writeFailure(deps, Error{unknownPrefix + quote(inv.args().front())});
  };
}

Command leaf(std::string name, std::string usage, std::string argsUsage, std::vector<Flag> flags, DepsAction action,
             const appDeps& deps) {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.argsUsage = std::move(argsUsage);
  c.flags = std::move(flags);
  c.action = bind(action, deps);
  return c;
}

Command group(std::string name, std::string usage, std::string required, std::string unknownPrefix,
              std::vector<Command> subcommands, const appDeps& deps) {
  Command c;
  c.name = std::move(name);
  c.usage = std::move(usage);
  c.subcommands = std::move(subcommands);
  c.action = groupAction(required, unknownPrefix, deps);
  c.onUnknownCommand = c.action;
  return c;
}

Flag stringFlag(std::string name, std::string usage, std::string def = "", bool takesFile = false) {
  return Flag{std::move(name), false, std::move(usage), std::move(def), takesFile, {}};
}

Flag boolFlag(std::string name, std::string usage) { return Flag{std::move(name), true, std::move(usage), "", false, {}}; }

std::vector<Flag> createFlags(const std::string& noun) {
  return {stringFlag("title", noun + " title"), stringFlag("body", noun + " body"),
          stringFlag("body-file", "read " + noun + " body from file", "", true),
          boolFlag("body-stdin", "read " + noun + " body from stdin")};
}

void fillDefaults(appDeps& deps) {
  if (!deps.stdout) deps.stdout = std::make_shared<DiscardWriter>();
  if (!deps.stdin) deps.stdin = std::make_shared<FdReader>(0, "stdin");
  if (!deps.getRemoteURL) deps.getRemoteURL = gitRemoteURL;
  if (!deps.getCurrentBranch) deps.getCurrentBranch = gitCurrentBranch;
  if (!deps.getDefaultBaseBranch) deps.getDefaultBaseBranch = gitDefaultBaseBranch;
  if (!deps.httpClient) deps.httpClient = newDefaultHTTPClient();
  if (!deps.sleep) deps.sleep = sleepWithContext;
  if (!deps.now) deps.now = [] { return Clock::now(); };
}

}  // namespace

Command newCommand(appDeps deps) {
  fillDefaults(deps);

  std::vector<Flag> issueCreateFlags = createFlags("issue");
  issueCreateFlags.push_back(boolFlag("dry-run", "show request without creating an issue"));
  std::vector<Flag> prCreateFlags = createFlags("pull request");
  prCreateFlags.push_back(stringFlag("head", "head branch"));
  prCreateFlags.push_back(stringFlag("base", "base branch"));
  prCreateFlags.push_back(boolFlag("dry-run", "show request without creating a pull request"));

  Command root;
  root.name = "vorn";
  root.usage = "ForgeJo client for agents";
  root.version = version;
  root.subcommands = {
      leaf("schema", "show command schema as JSON", "[command path]", {}, schemaAction, deps),
      leaf("context", "show ForgeJo repository context as JSON", "", {}, contextAction, deps),
      group("auth", "manage ForgeJo authentication", "auth subcommand required", "unknown auth command ",
            {leaf("token", "store a ForgeJo token from stdin", "", {}, authTokenAction, deps)}, deps),
      group("issue", "work with ForgeJo issues", "issue subcommand required", "unknown issue command ",
            {
                leaf("ls", "list ForgeJo issues", "", {},
                     +[](const Context& ctx, const Invocation&, const appDeps& d) { return issueListAction(ctx, d); },
                     deps),
                leaf("show", "show ForgeJo issue details", "<number>", {}, issueShowAction, deps),
                leaf("create", "create a ForgeJo issue", "", issueCreateFlags, issueCreateAction, deps),
            },
            deps),
      group("pr", "work with ForgeJo pull requests", "pr subcommand required", "unknown pr command ",
            {
                leaf("ls", "list ForgeJo pull requests", "", {stringFlag("status", "filter by status: open, closed, all")},
                     pullRequestListAction, deps),
                leaf("wait", "wait for pull request CI to complete", "[number]",
                     {stringFlag("timeout", "maximum time to wait", formatDuration(kDefaultWaitTimeout)),
                      stringFlag("interval", "poll interval", formatDuration(kDefaultWaitInterval))},
                     notImplemented, deps),
                leaf("status", "show pull request mergeability and CI status", "[number]", {}, notImplemented, deps),
                leaf("logs", "show pull request CI logs", "[number]", {}, notImplemented, deps),
                leaf("create", "create a ForgeJo pull request", "", prCreateFlags, pullRequestCreateAction, deps),
                leaf("merge", "merge a ForgeJo pull request", "<number>",
                     {stringFlag("method",
                                 "merge method: merge, squash, rebase, rebase-merge, fast-forward-only, manually-merged",
                                 "merge"),
                      boolFlag("dry-run", "show request without merging a pull request")},
                     pullRequestMergeAction, deps),
                leaf("close", "close a ForgeJo pull request", "<number>",
                     {boolFlag("dry-run", "show request without closing a pull request")}, pullRequestCloseAction,
                     deps),
            },
            deps),
  };
  root.action = groupAction("command required", "unknown command ", deps);
  root.onUnknownCommand = root.action;
  root.onUsageError = [deps](const Context&, const Error& e) { return writeFailure(deps, e); };
  return root;
}

int runEntry(const std::vector<std::string>& argv, appDeps deps) {
  auto out = deps.stdout ? deps.stdout : std::make_shared<DiscardWriter>();
  deps.stdout = out;
  Command root = newCommand(std::move(deps));
  std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  auto result = cli::run(root, Context::background(), args, *out);
  if (result) return 0;
  // A failure of this last write is ignored: the exit status already tells.
  (void)writeJSON(*out, failureEnvelope(result.error()));
  return 1;
}

}  // namespace vorn
