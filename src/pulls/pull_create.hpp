#pragma once

#include <string>

#include "app/body_sources.hpp"
#include "app/envelope.hpp"
#include "forge/issue_records.hpp"
#include "forge/write_plan.hpp"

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

// The input of `pr create`: the trimmed, non-blank title, the body's source,
// and the trimmed branches, blank when not given.
struct pullRequestCreateInput {
  std::string Title;
  bodyInput Body;
  std::string Head;
  std::string Base;

  template <class F>
  void fields(F& f) {
    f("title", Title);
    f.embed(Body);
    f("head", Head);
    f("base", Base);
  }
};

// `vorn pr create`: gathers the request's values in this order: the body
// from its source, --head or else the current branch, --base or else
// origin's default branch (a git query runs only when its flag is blank; its
// error is returned unchanged), then plans POST pulls.
Result<writePlan<pullRequestCreateOutput>> pullRequestCreateAction(const Context& ctx, const pullRequestCreateInput& in,
                                                                   const repoContext& repo, const appDeps& deps);

}  // namespace vorn
