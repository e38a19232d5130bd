#pragma once

#include <string>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "forge/issue_records.hpp"

namespace vorn {

// The request body of `pr create`; all four keys are always sent. The
// branches are plain names, without an owner or ref-path prefix.
struct pullRequestCreateOption {
  std::string Title;  // trimmed
  std::string Body;   // verbatim from the body source
  std::string Head;
  std::string Base;

  template <class F>
  void fields(F& f) {
    f("title", Title);
    f("body", Body);
    f("head", Head);
    f("base", Base);
  }
};

// The document of `pr create`: the forge's reply, as an issue record.
struct pullRequestCreateOutput {
  contextOutput Envelope;
  issueOutput PullRequest;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("pull_request", PullRequest);
  }
};

// `vorn pr create`: POST pulls, or under --dry-run the request that would
// have been sent (without reading the token store).
actionResult pullRequestCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The four request values, checked and gathered in this order: no positional
// argument ("pr create does not accept positional arguments"), a title that
// is not blank ("--title is required"), the body sources, the trimmed --head
// or else the current branch, the trimmed --base or else origin's default
// branch. A git query runs only when its flag is blank; its error is
// returned unchanged.
Result<pullRequestCreateOption> pullRequestCreatePayload(const Context& ctx, const cli::Invocation& inv,
                                                         const appDeps& deps);

}  // namespace vorn
