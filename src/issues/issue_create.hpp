#pragma once

#include <string>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "cli/command.hpp"
#include "forge/issue_records.hpp"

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

// `vorn issue create`: POST issues, or under --dry-run the request that
// would have been sent (without reading the token store).
actionResult issueCreateAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

// The trimmed title and the body, checked in this order: no positional
// argument ("issue create does not accept positional arguments"), a title
// that is not blank ("--title is required"), then the body sources.
Result<issueCreateOption> issueCreatePayload(const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
