#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/deps.hpp"
#include "app/envelope.hpp"
#include "forge/ci_records.hpp"
#include "forge/client.hpp"
#include "logs/log_records.hpp"
#include "pulls/selection.hpp"

namespace vorn {

// How many bytes of decompressed log text `pr logs` keeps of one run.
inline constexpr std::int64_t kLogBudget = 1048576;

// The document of `pr logs`: the run whose logs were read, the digest
// (summary with checks, interesting messages) ahead of the full parsed logs.
struct pullRequestLogsOutput {
  contextOutput Envelope;
  std::int64_t Number = 0;
  std::string HeadSHA;
  actionRunOutput CIRun;
  actionRunLogsSummaryOutput Summary;
  std::vector<actionRunInterestingMessageOutput> InterestingMessages;
  std::vector<actionRunLogOutput> Logs;
  bool Truncated = false;

  template <class F>
  void fields(F& f) {
    f.embed(Envelope);
    f("number", Number);
    f("head_sha", HeadSHA);
    f("ci_run", CIRun);
    f("summary", Summary);
    f("interesting_messages", InterestingMessages);
    f("logs", Logs);
    f("truncated", Truncated);
  }
};

// `vorn pr logs [number]`: the latest Actions run of the pull request's head,
// its log archive read under the budget and digested. Fails with the
// selection's errors, "pull request head sha is empty", "no ForgeJo Actions
// run found for pull request %d", the request layer's or the archive's.
Result<pullRequestLogsOutput> pullRequestLogsAction(const Context& ctx, const pullRequestSelector& selector,
                                                    const forgeClient& forge, const appDeps& deps);

}  // namespace vorn
