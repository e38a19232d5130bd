#pragma once

#include <string>

#include "app/body_sources.hpp"
#include "app/envelope.hpp"
#include "forge/issue_records.hpp"
#include "forge/write_plan.hpp"

namespace vorn {

// The request body of `issue create`; both keys are always sent.
struct issueCreateOption {
  std::string Title;  // trimmed
  std::string Body;   // verbatim from the body source

  template <class F>
  void fields(F& f) {
    f("title", Title);
    f("body", Body);
  }
};

// The document of `issue create`: the forge's reply to the creation.
struct issueCreateOutput {
  contextOutput Envelope;
  issueOutput Issue;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("issue", Issue);
  }
};

// The input of `issue create`: the trimmed, non-blank title and the body's source.
struct issueCreateInput {
  std::string Title;
  bodyInput Body;

  template <class F>
  void fields(F& f) {
    f("title", Title);
    f.embed(Body);
  }
};

// `vorn issue create`: reads the body from its source, then plans POST issues.
Result<writePlan<issueCreateOutput>> issueCreateAction(const issueCreateInput& in, const repoContext& repo,
                                                       const appDeps& deps);

}  // namespace vorn
