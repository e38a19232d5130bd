#include "git/git.hpp"

#include "core/quote.hpp"
#include "core/text.hpp"
#include "git/process.hpp"

namespace vorn {

namespace {

processResult runGit(const Context& ctx, const std::vector<std::string>& args, const std::string& dir) {
  return runProcess(ctx, "git", args, dir);
}

// What to say about a failed git run: its trimmed output, else why it failed.
// A git that did not exit (killed by a signal or at the deadline) is reported
// by why it ended: what it printed before, such as the URL asked for, is no
// complaint.
std::string failureDetail(const processResult& r) {
  auto trimmed = trimSpace(r.output);
  return trimmed.empty() || !r.exited ? r.failure : std::string(trimmed);
}

}  // namespace

Result<std::string> gitRemoteURL(const Context& ctx, const std::string& name, const std::string& dir) {
  auto r = runGit(ctx, {"remote", "get-url", name}, dir);
  if (!r.ok) return fail("get git remote " + quote(name) + ": " + failureDetail(r));
  auto url = trimSpace(r.output);
  if (url.empty()) return fail("git remote " + quote(name) + " has no URL");
  return std::string(url);
}

Result<std::string> gitCurrentBranch(const Context& ctx, const std::string& dir) {
  auto r = runGit(ctx, {"branch", "--show-current"}, dir);
  if (!r.ok) return fail("get current git branch: " + failureDetail(r));
  auto branch = trimSpace(r.output);
  if (branch.empty()) return fail("current git branch is empty; use --head");
  return std::string(branch);
}

Result<std::string> gitDefaultBaseBranch(const Context& ctx, const std::string& remote, const std::string& dir) {
  auto r = runGit(ctx, {"symbolic-ref", "--short", "refs/remotes/" + remote + "/HEAD"}, dir);
  if (!r.ok) return std::string("main");
  std::string_view branch = trimSpace(r.output);
  constexpr std::string_view kRemotesPrefix = "refs/remotes/";
  if (branch.starts_with(kRemotesPrefix)) branch.remove_prefix(kRemotesPrefix.size());
  // The short form still names the remote: for origin, "origin/feature/x" becomes "feature/x", as
  // only the leading prefix is cut.
  if (std::string prefix = remote + "/"; branch.starts_with(prefix)) branch.remove_prefix(prefix.size());
  if (branch.empty()) return std::string("main");
  return std::string(branch);
}

}  // namespace vorn
