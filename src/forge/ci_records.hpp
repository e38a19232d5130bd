#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

// These records are decoded from the forge's CI replies and printed as they
// were decoded: every key is always written, empty or not. Times stay the
// forge's text.

// One Actions run.
struct actionRunOutput {
  std::int64_t ID = 0;
  std::int64_t IndexInRepo = 0;
  std::string Title;
  std::string Status;  // the forge's word: success, failure, running, waiting...
  std::string WorkflowID;
  std::string Event;
  std::string CommitSHA;
  std::string HTMLURL;
  std::string Started;
  std::string Stopped;
  std::string Created;
  std::string Updated;
  std::int64_t Duration = 0;  // as the forge sends it (nanoseconds), not converted

  template <class F>
  void fields(F& f) {
    f("id", ID);
    f("index_in_repo", IndexInRepo);
    f("title", Title);
    f("status", Status);
    f("workflow_id", WorkflowID);
    f("event", Event);
    f("commit_sha", CommitSHA);
    f("html_url", HTMLURL);
    f("started", Started);
    f("stopped", Stopped);
    f("created", Created);
    f("updated", Updated);
    f("duration", Duration);
  }
};

// The reply of the run list; decoded only.
struct actionRunListOutput {
  std::optional<std::vector<actionRunOutput>> WorkflowRuns;
  std::int64_t TotalCount = 0;

  template <class F>
  void fields(F& f) {
    f("workflow_runs", WorkflowRuns);
    f("total_count", TotalCount);
  }
};

// One commit status. The forge writes an entry's state under "status" (only
// the combined object uses "state"); an entry that carries "status" takes its
// state from there, else from "state". It is printed under "state".
struct commitStatusOutput {
  std::string Context;
  std::string Description;
  std::string State;
  std::string TargetURL;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<std::string> StatusWord;  // the forge's "status", read only

  template <class F>
  void fields(F& f) {
    f("context", Context);
    f("description", Description);
    f("state", State);
    f("target_url", TargetURL);
    f("created_at", CreatedAt);
    f("updated_at", UpdatedAt);
    f.decodeOnly("status", StatusWord);
  }

  // Settles the state once the entry is decoded: "status" wins over "state".
  void afterDecode() {
    if (StatusWord) State = *StatusWord;
    StatusWord.reset();
  }
};

// The combined status of one commit; decoded only.
struct combinedCommitStatusOutput {
  std::string State;
  std::string SHA;
  std::int64_t TotalCount = 0;
  std::optional<std::vector<commitStatusOutput>> Statuses;

  template <class F>
  void fields(F& f) {
    f("state", State);
    f("sha", SHA);
    f("total_count", TotalCount);
    f("statuses", Statuses);
  }
};

}  // namespace vorn
