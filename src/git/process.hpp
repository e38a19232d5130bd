#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/context.hpp"

namespace vorn {

// What a finished child process left: its standard output and standard error
// together, in the order they arrived, and, when it failed, why ("exit status
// 128", "signal: killed", "signal: segmentation fault", the context's error,
// or that it could not start). `exited` is true when the child ended by
// exiting, with any status: only then does its output say how it ended.
struct processResult {
  std::string output;
  bool ok = false;
  bool exited = false;
  std::string failure;
};

// The absolute path of `program` found on PATH. Empty and relative PATH
// entries are skipped: the working directory may be an untrusted checkout,
// and its ./git must never run.
std::optional<std::string> lookPath(const std::string& program);

// Runs `program` with `args` in the directory `dir` (the current one when
// empty) and the current environment, without standard input, capturing
// stdout and stderr together. The child is killed when the context ends, or
// when its output passes 8 MiB (failure "output larger than 8 MiB", with no
// output kept).
processResult runProcess(const Context& ctx, const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir = {});

}  // namespace vorn
