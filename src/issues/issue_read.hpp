#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "forge/issue_records.hpp"

namespace vorn {

// The document of `issue ls`: "issues" only when there is at least one.
struct issueListOutput {
  contextOutput Envelope;
  std::vector<issueOutput> Issues;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f.omitEmpty("issues", Issues);
  }
};

// The document of `issue show`. "comments" is always written: an array, or
// null when the forge answered null.
struct issueShowOutput {
  contextOutput Envelope;
  issueOutput Issue;
  std::optional<std::vector<issueCommentOutput>> Comments;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("issue", Issue);
    f("comments", Comments);
  }
};

// `vorn issue ls`: the repository's issues (pull requests left out), the
// first page of the forge's answer in its order. Positional arguments are
// ignored.
actionResult issueListAction(const Context& ctx, const appDeps& deps);

// `vorn issue show <number>`: one issue and its comments.
actionResult issueShowAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The issue number, the one positional argument as the command line gave it.
// Fails with "issue show requires exactly one issue number" or "invalid issue
// number %q".
Result<std::int64_t> parseIssueNumber(const cli::Invocation& inv);

// GET issues?type=issues; errors are the request layer's.
Result<std::vector<issueOutput>> listIssues(const Context& ctx, const std::string& server, const std::string& owner,
                                            const std::string& repository, const appDeps& deps);

// GET issues/{number}; errors are the request layer's.
Result<issueOutput> getIssue(const Context& ctx, const std::string& server, const std::string& owner,
                             const std::string& repository, std::int64_t number, const appDeps& deps);

// GET issues/{number}/comments; null when the forge answered null. Errors are
// the request layer's.
Result<std::optional<std::vector<issueCommentOutput>>> listIssueComments(const Context& ctx, const std::string& server,
                                                                         const std::string& owner,
                                                                         const std::string& repository,
                                                                         std::int64_t number, const appDeps& deps);

}  // namespace vorn
