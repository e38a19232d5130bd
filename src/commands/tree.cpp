#include "commands/tree.hpp"

#include <new>
#include <optional>

#include "app/defaults.hpp"
#include "app/envelope.hpp"
#include "commands/arguments.hpp"
#include "core/duration.hpp"
#include "core/quote.hpp"
#include "core/try.hpp"
#include "forge/curl_doer.hpp"
#include "git/git.hpp"
#include "git/remote.hpp"
#include "pulls/selection.hpp"

namespace vorn {

namespace {

using cli::Command;
using cli::Invocation;

// Writes the failure envelope for `e`; the result is the write's.
Status writeFailure(const appDeps& deps, const Error& e) { return writeJSON(*deps.stdout, failureEnvelope(e)); }

// Runs a command's action and prints what it returned: its document, or the
// failure envelope for its error. The one place where documents are written.
cli::Action bind(const commandSpec& row, const appDeps& deps) {
  return [&row, deps](const Context& ctx, const Invocation& given) {
    auto doc = runCommand(ctx, row, given, deps);
    if (!doc) return writeFailure(deps, doc.error());
    return doc->write(*deps.stdout);
  };
}

// The action of the root or a group: "<noun> required" without a positional
// argument, "unknown <group> command %q" with one.
cli::Action groupAction(const std::string& required, const std::string& unknownPrefix, const appDeps& deps) {
  return [required, unknownPrefix, deps](const Context&, const Invocation& inv) {
    if (inv.args().empty()) return writeFailure(deps, Error{required});
    return writeFailure(deps, Error{unknownPrefix + quote(inv.args().front())});
  };
}

Command group(std::string name, const appDeps& deps) {
  Command c;
  c.action = groupAction(name + " subcommand required", "unknown " + name + " command ", deps);
  c.onUnknownCommand = c.action;
  c.name = std::move(name);
  return c;
}

Command leaf(const commandSpec& row, const appDeps& deps) {
  Command c;
  c.name = row.path.back();
  for (const auto& f : row.flags) {
    if (f.offer == flagOffer::ToolsOnly) continue;
    c.flags.push_back({f.name, f.kind == flagKind::Bool ? cli::FlagType::Bool : cli::FlagType::String, f.defaultValue});
  }
  c.action = bind(row, deps);
  return c;
}

// Runs the action with what its row promised it: the repository context, a
// forge client for a command that reaches the forge, the deadline.
actionResult runAction(const Context& ctx, const commandSpec& row, const commandArgs& args, const appDeps& deps,
                       const std::optional<repoContext>& repo, std::optional<runDeadline> deadline) {
  const repoContext* repoPtr = repo ? &*repo : nullptr;
  if (!repo || row.network == networkUse::None) return row.action.run({ctx, args, deps, repoPtr, nullptr, deadline});
  const forgeClient forge(*repo, deps);
  return row.action.run({ctx, args, deps, repoPtr, &forge, deadline});
}

}  // namespace

appDeps withDefaults(appDeps deps) {
  if (!deps.stdout) deps.stdout = std::make_shared<DiscardWriter>();
  if (!deps.stdin) deps.stdin = std::make_shared<FdReader>(0, "stdin");
  if (!deps.getRemoteURL) {
    deps.getRemoteURL = [dir = deps.workDir](const Context& ctx, const std::string& name) {
      return gitRemoteURL(ctx, name, dir);
    };
  }
  if (!deps.getCurrentBranch) {
    deps.getCurrentBranch = [dir = deps.workDir](const Context& ctx) { return gitCurrentBranch(ctx, dir); };
  }
  if (!deps.getDefaultBaseBranch) {
    deps.getDefaultBaseBranch = [dir = deps.workDir](const Context& ctx, const std::string& remote) {
      return gitDefaultBaseBranch(ctx, remote, dir);
    };
  }
  if (!deps.httpClient) deps.httpClient = newDefaultHTTPClient();
  if (!deps.sleep) deps.sleep = sleepWithContext;
  if (!deps.now) deps.now = [] { return Clock::now(); };
  return deps;
}

actionResult runCommand(const Context& ctx, const commandSpec& row, const cli::Invocation& given, const appDeps& deps) {
  auto args = checkArguments(row, given);
  // The HTTP library loads while git answers the command's first queries.
  const bool prefetch = row.network == networkUse::Forge && !(args && args->dryRun);
  if (prefetch) deps.httpClient->startLoading();

  // A command with a time limit is bounded from its start: the git
  // queries before its first request end at the deadline too. Every other
  // command is bounded by the run's limit, its action included.
  std::optional<runDeadline> deadline;
  if (args && args->timeLimit) deadline = runDeadline{timeAfter(deps.now(), *args->timeLimit)};
  const Context bounded = deadline ? ctx.withDeadline(deadline->at) : ctx.withTimeout(kRunTimeLimit);
  auto result = [&]() -> actionResult {
    // The branch query, when the selection will need it, runs beside the
    // remote query; their errors still come in the order of the steps.
    const appDeps& runDeps =
        args && row.branch == branchQuery::StartedEarly && !args->number ? withBranchQueryStarted(bounded, deps) : deps;
    std::optional<repoContext> repo;
    if (row.repo == repoUse::Resolved) {
      TRY_ASSIGN(repo, gitRepoContext(bounded, runDeps.getRemoteURL));
    }
    TRY(args);
    // An allocation that fails where no step catches it still ends in the
    // one failure document, not in terminate.
    try {
      return runAction(deadline ? ctx : bounded, row, *args, runDeps, repo, deadline);
    } catch (const std::bad_alloc&) {
      return fail("out of memory");
    }
  }();

  if (prefetch) deps.httpClient->settleLoading();
  // Whatever failed once the run's limit had passed failed for it: the
  // error names the limit, not the step it happened to cut.
  if (!result && !deadline && bounded.done() && !ctx.done()) {
    return fail(ErrorKind::DeadlineExceeded, row.displayName() + " took longer than " + formatDuration(kRunTimeLimit));
  }
  return result;
}

Command newCommand(appDeps deps) {
  deps = withDefaults(std::move(deps));

  Command root;
  root.name = "vorn";
  root.version = kVersion;
  for (const auto& g : commandGroups()) root.subcommands.push_back(group(g.name, deps));
  for (const auto& row : commandTable()) {
    if (row.path.size() == 1) {
      root.subcommands.push_back(leaf(row, deps));
      continue;
    }
    for (auto& g : root.subcommands) {
      if (g.name == row.path.front()) g.subcommands.push_back(leaf(row, deps));
    }
  }
  root.action = groupAction("command required", "unknown command ", deps);
  root.onUnknownCommand = root.action;
  root.onUsageError = [deps](const Context&, const Error& e) { return writeFailure(deps, e); };
  return root;
}

int runEntry(const std::vector<std::string>& argv, appDeps deps) {
  deps = withDefaults(std::move(deps));
  auto ctx = Context::background(deps.now);
  return runEntry(ctx, argv, std::move(deps));
}

int runEntry(const Context& ctx, const std::vector<std::string>& argv, appDeps deps) {
  auto out = deps.stdout ? deps.stdout : std::make_shared<DiscardWriter>();
  deps.stdout = out;
  deps = withDefaults(std::move(deps));
  Command root = newCommand(std::move(deps));
  std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  auto result = cli::run(root, ctx, args, *out);
  if (result) return 0;
  // A failure of this last write is ignored: the exit status already tells.
  (void)writeJSON(*out, failureEnvelope(result.error()));
  return 1;
}

}  // namespace vorn
