#pragma once

#include <string>

#include "app/repo_context.hpp"
#include "core/error.hpp"

namespace vorn {

// The envelope that begins every output document: "ok" always, the other
// keys only when non-empty.
struct contextOutput {
  bool OK = false;
  std::string Server;
  std::string Owner;
  std::string Repository;
  std::string Source;
  std::string Remote;
  std::string Error;

  template <class F>
  void fields(F& f) {
    f("ok", OK);
    f.omitEmpty("server", Server);
    f.omitEmpty("owner", Owner);
    f.omitEmpty("repository", Repository);
    f.omitEmpty("source", Source);
    f.omitEmpty("remote", Remote);
    f.omitEmpty("error", Error);
  }
};

// The failure envelope: "ok" false and the error's text, nothing else.
inline contextOutput failureEnvelope(const vorn::Error& e) {
  contextOutput out;
  out.Error = e.message;
  return out;
}

// The success envelope of a repository command: "ok" true, the repository
// context, source "git_remote" and remote "origin".
inline contextOutput successEnvelope(const repoContext& repo) {
  contextOutput out;
  out.OK = true;
  out.Server = repo.server;
  out.Owner = repo.owner;
  out.Repository = repo.repository;
  out.Source = "git_remote";
  out.Remote = "origin";
  return out;
}

}  // namespace vorn
