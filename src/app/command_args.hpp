#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/context.hpp"

namespace vorn {

// One flag's value once the command's rules were applied to it.
struct flagValue {
  std::string text;     // a string or duration flag: the value given (trimmed where the flag says), else its default
  bool given = false;   // a string flag appeared; a boolean one is true
  Duration duration{};  // a duration flag, parsed and above zero
  std::int64_t number = 0;  // a number flag that was given, parsed and above zero
};

// A command's positional arguments and flags, checked against its row of the
// command table: numbers parsed, durations parsed, allowed values, required
// flags and exclusive groups checked. The command line and vorn-mcp's JSON
// arguments both end up here, so a mistake reads the same from either.
struct commandArgs {
  std::optional<std::int64_t> number;  // the positional number, when the command takes one and it was given
  std::vector<std::string> words;      // the positional words of a command that takes text
  std::map<std::string, flagValue, std::less<>> flags;
  bool dryRun = false;                // the command's dry-run flag is set
  std::optional<Duration> timeLimit;  // the value of the command's deadline flag

  // The value of a flag of the command; a name the row lacks is a fault of
  // the program, not of the input, and aborts.
  const flagValue& flag(std::string_view name) const {
    auto it = flags.find(name);
    if (it == flags.end()) std::abort();
    return it->second;
  }
};

namespace detail {

// Fills an input record's fields from checked arguments.
struct InputDecoder {
  const commandArgs& args;

  void positional(std::int64_t& v) const { v = args.number.value_or(0); }
  void positional(std::optional<std::int64_t>& v) const { v = args.number; }
  void positional(std::vector<std::string>& v) const { v = args.words; }
  void positional(std::optional<std::string>& v) const {
    if (args.words.empty())
      v.reset();
    else
      v = args.words.front();
  }

  void operator()(std::string_view name, std::string& v) const { v = args.flag(name).text; }
  void operator()(std::string_view name, std::optional<std::string>& v) const {
    const auto& f = args.flag(name);
    if (f.given)
      v = f.text;
    else
      v.reset();
  }
  void operator()(std::string_view name, bool& v) const { v = args.flag(name).given; }
  void operator()(std::string_view name, Duration& v) const { v = args.flag(name).duration; }
  void operator()(std::string_view name, std::optional<std::int64_t>& v) const {
    const auto& f = args.flag(name);
    if (f.given)
      v = f.number;
    else
      v.reset();
  }

  template <class R>
  void embed(R& r) const {
    r.fields(*this);
  }
};

}  // namespace detail

// A command's typed input, decoded from its checked arguments. An input
// record declares its fields once:
//
//   struct pullRequestMergeInput {
//     std::int64_t Number = 0;
//     std::string Method;
//     template <class F> void fields(F& f) {
//       f.positional(Number);   // std::int64_t (required number), std::optional<std::int64_t>,
//                               // std::vector<std::string> (words), std::optional<std::string> (one word)
//       f("method", Method);    // std::string: the value or default; std::optional<std::string>: absent
//     }                         // when not given; bool: a boolean flag; Duration: a duration flag;
//                               // std::optional<std::int64_t>: a number flag, absent when not given
//   };
//
// and embeds shared parts with f.embed(part).
template <class Input>
Input decodeInput(const commandArgs& args) {
  Input in{};
  if constexpr (!std::is_empty_v<Input>) {
    const detail::InputDecoder decoder{args};
    in.fields(decoder);
  }
  return in;
}

// The input of a command that reads no arguments.
struct noInput {};

// The time by which a command with a time limit must end: set when the run
// starts, so that it bounds everything the command does, the git queries
// before the first request included.
struct runDeadline {
  TimePoint at;
};

}  // namespace vorn
