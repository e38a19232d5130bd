#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "ci/pull_ci.hpp"
#include "forge/ci_records.hpp"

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
  std::string URL;                // the pull request's web page
  std::string Head;               // head branch
  std::string HeadSHA;            // head commit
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

// The record of `pr status`, and of each poll of `pr wait`, from the lookups:
// the pull request's fields, the combined CI state with two verdicts drawn
// from the commit statuses alone, every status, the latest run and where its
// logs are; with the success envelope of `repo`.
pullRequestStatusOutput pullRequestStatusOf(pullRequestCI ci, const repoContext& repo);

// `vorn pr status [number]`.
Result<pullRequestStatusOutput> pullRequestStatusAction(const Context& ctx, const pullRequestSelector& selector,
                                                        const forgeClient& forge, const appDeps& deps);

}  // namespace vorn
