#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "app/output.hpp"
#include "ci/ci_records.hpp"
#include "cli/command.hpp"

namespace vorn {

// The document of `pr status`, and the part of `pr wait`'s that each poll
// produces: the pull request, its combined CI state with two verdicts drawn
// from the commit statuses alone, every status, the latest Actions run and
// where its logs are.
struct pullRequestStatusOutput {
  contextOutput Envelope;
  std::int64_t Number = 0;
  std::string Title;
  std::string State;
  std::string URL;      // the pull request's web page
  std::string Head;     // head branch
  std::string HeadSHA;  // head commit
  std::optional<bool> Mergeable;  // null when the forge gave no verdict
  std::string CIState;
  bool CIComplete = false;
  bool CIPassed = false;
  std::int64_t StatusCount = 0;
  std::optional<std::vector<commitStatusOutput>> Statuses;  // null when the forge sent none
  std::optional<actionRunOutput> CIRun;                     // left out when there is no run
  std::string CILog;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("number", Number);
    f("title", Title);
    f("state", State);
    f("url", URL);
    f("head", Head);
    f("head_sha", HeadSHA);
    f("mergeable", Mergeable);
    f("ci_state", CIState);
    f("ci_complete", CIComplete);
    f("ci_passed", CIPassed);
    f("status_count", StatusCount);
    f("statuses", Statuses);
    f.omitEmpty("ci_run", CIRun);
    f.omitEmpty("ci_log", CILog);
  }
};

// The derivation shared by `pr status` and each poll of `pr wait`: selects
// the pull request (the display name goes into the selection's messages),
// refuses an empty head commit ("pull request head sha is empty") before any
// CI lookup, then fetches the combined status and the latest run, all under
// `ctx`. The record carries the success envelope of `repo`. Errors are those
// of the selection and the lookups, unchanged.
Result<pullRequestStatusOutput> pullRequestStatus(const Context& ctx, const cli::Invocation& inv,
                                                  const repoContext& repo, const appDeps& deps,
                                                  std::string_view displayName);

// `vorn pr status [number]`.
actionResult pullRequestStatusAction(const Context& ctx, const cli::Invocation& inv, const appDeps& deps);

}  // namespace vorn
