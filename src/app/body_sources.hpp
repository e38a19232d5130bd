#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/deps.hpp"

namespace vorn {

// The sources of an issue's or pull request's description, as given. The
// command's row lets at most one of them be given.
struct bodyInput {
  std::optional<std::string> Text;  // --body, when present on the command line, even empty
  std::optional<std::string> File;  // --body-file, when present
  bool Stdin = false;               // --body-stdin

  template <class F>
  void fields(F& f) {
    f("body", Text);
    f("body-file", File);
    f("body-stdin", Stdin);
  }
};

// The description from its source, verbatim; "" without one. A relative
// file path starts at the run's working directory. Fails with "read body
// file: %w" or "read body from stdin: %w". A body file must be a regular file
// (links followed) of at most 16 MiB, and never the token store ("read body
// file: refusing to read the token store"); standard input past 16 MiB fails
// with "read body from stdin: body is larger than 16 MiB".
Result<std::string> commandBody(const bodyInput& in, const appDeps& deps);

// The content of a file that a command's flag names, verbatim: a relative
// path starts at the run's working directory; the file must be a regular
// file (links followed) of at most 16 MiB and never the token store
// ("refusing to read the token store"). Errors are readRegularFile's, for
// the caller to wrap.
Result<std::string> readInputFile(const std::string& path, const appDeps& deps);

// Standard input to its end, verbatim; past 16 MiB "<noun> is larger than
// 16 MiB". Errors are for the caller to wrap.
Result<std::string> readInputStdin(const appDeps& deps, std::string_view noun);

}  // namespace vorn
