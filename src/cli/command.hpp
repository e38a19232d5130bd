#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.hpp"
#include "core/error.hpp"
#include "core/io.hpp"

namespace vorn::cli {

// What a flag takes.
enum class FlagType {
  String,  // the attached value, or else the next argument
  Bool,    // true when given; an attached value sets it instead
};

// A flag of one command level. Flags are not inherited by subcommands. The
// texts that describe a flag live with the command's description, not here:
// the reader never prints help.
struct Flag {
  std::string name;
  FlagType type = FlagType::String;
  std::string defaultValue;  // string flags only
};

// The parsed command line of the level whose action runs: its positional
// arguments and the values of its flags.
class Invocation {
 public:
  Invocation() = default;
  Invocation(const std::vector<Flag>* flags, std::vector<std::string> args) : flags_(flags), args_(std::move(args)) {}

  const std::vector<std::string>& args() const { return args_; }

  // The value of a string flag: its last occurrence, else its default.
  std::string string(std::string_view name) const;
  // The value of a boolean flag: its last occurrence, else false.
  bool boolean(std::string_view name) const;
  // True when the flag appeared on the command line, whatever its value.
  bool isSet(std::string_view name) const;

  void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

 private:
  const std::vector<Flag>* flags_ = nullptr;
  std::vector<std::string> args_;
  std::map<std::string, std::string, std::less<>> values_;
};

using Action = std::function<Status(const Context&, const Invocation&)>;

// One level of the command tree.
struct Command {
  std::string name;
  std::vector<Flag> flags;
  std::vector<Command> subcommands;
  // Runs when no subcommand was selected.
  Action action;
  // Runs for a first positional argument that is no subcommand; when empty
  // the action runs instead.
  Action onUnknownCommand;
  // Root only: reports a usage error among the root's own arguments. Below
  // the root usage errors are returned to the caller.
  std::function<Status(const Context&, const Error&)> onUsageError;
  // Root only: enables the version flag (--version, -v).
  std::string version;
};

// Reads the arguments (program path excluded) level by level from the root
// and runs exactly one action or handler; the version line goes to `out`.
// The result is that action's result, or a usage error below the root.
Status run(const Command& root, const Context& ctx, const std::vector<std::string>& args, Writer& out);

}  // namespace vorn::cli
