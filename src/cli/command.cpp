/*
 * Reads a command line one tree level at a time and runs the action it selects. `run` starts
 * `runLevel` at the root, which has `readLevel` split the arguments into flags and positionals,
 * then either answers itself or recurses into the subcommand named by the first positional.
 * `readLevel` stops at a subcommand name, so whatever follows reaches the next level unread. The
 * resulting `Invocation` keeps a pointer to the command's flag list, so the command tree must
 * outlive it.
 */
#include "cli/command.hpp"

#include <optional>
#include <span>

#include "core/quote.hpp"
#include "core/text.hpp"

namespace vorn::cli {

namespace {

const Flag* findFlag(const std::vector<Flag>& flags, std::string_view name) {
  for (const auto& f : flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

const Command* findSubcommand(const Command& cmd, std::string_view name) {
  for (const auto& sub : cmd.subcommands) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

bool letterAt(std::string_view s, std::size_t i) { return i < s.size() && isLetter(decodeRune(s, i).rune); }

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
  return std::nullopt;
}

// The positional form of an ordinary argument: trimmed, unless nothing but
// white space would be left.
std::string positional(const std::string& arg) {
  auto trimmed = trimSpace(arg);
  return trimmed.empty() ? arg : std::string(trimmed);
}

// The state of one level after its arguments were read.
struct Level {
  Invocation invocation;
  bool versionRequested = false;
};

// The version flag that the parser offers on a root that has a version.
// It is also found as "v".
const Flag kVersionFlag{"version", FlagType::Bool, ""};

// Which level of the tree is read: the root alone offers the version flag
// and reports its own usage errors.
enum class LevelRole { Root, Below };

Result<Level> readLevel(const Command& cmd, LevelRole role, std::span<const std::string> args) {
  const bool offersVersion = role == LevelRole::Root && !cmd.version.empty();
  std::vector<std::string> positionals;
  std::vector<std::pair<const Flag*, std::string>> given;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (trimSpace(arg) == "--") {
      positionals.insert(positionals.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    std::size_t dashes = 0;
    // The dash count only tells where the name starts: `-title` and `--title` are the same flag,
    // and `-abc` is one flag named `abc`, not three. A lone `-` and `--5` match no branch here and
    // stay ordinary arguments.
    if (letterAt(arg, 1) && arg[0] == '-')
      dashes = 1;
    else if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-' && letterAt(arg, 2))
      dashes = 2;
    else if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
      // A dash followed by neither a letter nor a dash ends the flags: "-5".
      positionals.insert(positionals.end(), args.begin() + static_cast<long>(i), args.end());
      break;
    }

    if (dashes == 0) {
      if (findSubcommand(cmd, arg) != nullptr) {
        positionals.insert(positionals.end(), args.begin() + static_cast<long>(i), args.end());
        break;
      }
      positionals.push_back(positional(arg));
      continue;
    }

    std::string_view body = std::string_view(arg).substr(dashes);
    // Cuts at the first `=` only, so `--title=a=b` gives the value `a=b`, and `--title=` gives an
    // empty value rather than taking the next argument.
    auto eq = body.find('=');
    std::string name(body.substr(0, eq));
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));

    const Flag* flag = findFlag(cmd.flags, name);
    if (flag == nullptr && offersVersion && (name == "version" || name == "v")) flag = &kVersionFlag;
    if (flag == nullptr) return fail("flag provided but not defined: -" + name);
    // A boolean flag never takes the next argument: in `--dry-run false` the word `false` becomes
    // a positional, and only `=false` turns the flag off.
    if (flag->type == FlagType::Bool) {
      bool value = true;
      if (attached) {
        auto parsed = parseBool(*attached);
        if (!parsed) return fail("invalid value " + quote(*attached) + " for flag -" + name + ": parse error");
        value = *parsed;
      }
      given.emplace_back(flag, value ? "true" : "false");
    } else if (attached) {
      given.emplace_back(flag, *attached);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, even `--` or another flag, and the
      // increment keeps the loop from reading it again.
      given.emplace_back(flag, args[++i]);
    } else {
      return fail("flag needs an argument: " + arg);
    }
  }

  Level level;
  level.invocation = Invocation(&cmd.flags, std::move(positionals));
  // Later occurrences overwrite earlier ones, so `--dry-run --dry-run=false` ends as false. The
  // version test must read `value` before `set` receives it by move.
  for (auto& [flag, value] : given) {
    if (flag == &kVersionFlag) level.versionRequested = value == "true";
    level.invocation.set(flag->name, std::move(value));
  }
  return level;
}

Status runLevel(const Command& cmd, LevelRole role, const Context& ctx, std::span<const std::string> args,
                Writer& out) {
  const bool root = role == LevelRole::Root;
  auto level = readLevel(cmd, role, args);
  if (!level) {
    if (root && cmd.onUsageError) return cmd.onUsageError(ctx, level.error());
    return std::unexpected(level.error());
  }
  // Asked before any subcommand lookup, so `--version pr ls` prints the version line and runs
  // nothing.
  if (root && level->versionRequested) {
    return out.write(cmd.name + " version " + cmd.version + "\n");
  }
  const auto& positionals = level->invocation.args();
  if (!positionals.empty()) {
    if (const Command* sub = findSubcommand(cmd, positionals.front())) {
      // The span points into this level's `Invocation`, which stays alive until the recursive call
      // returns. Flags read at this level are not handed on.
      return runLevel(*sub, LevelRole::Below, ctx, std::span(positionals).subspan(1), out);
    }
    if (!cmd.subcommands.empty() && cmd.onUnknownCommand) return cmd.onUnknownCommand(ctx, level->invocation);
  }
  return cmd.action(ctx, level->invocation);
}

}  // namespace

// A name that was neither given nor declared as a flag yields an empty string, not an error.
std::string Invocation::string(std::string_view name) const {
  if (auto it = values_.find(name); it != values_.end()) return it->second;
  if (flags_ != nullptr) {
    if (const Flag* f = findFlag(*flags_, name)) return f->defaultValue;
  }
  return {};
}

bool Invocation::boolean(std::string_view name) const {
  auto it = values_.find(name);
  return it != values_.end() && it->second == "true";
}

bool Invocation::isSet(std::string_view name) const { return values_.contains(name); }

Status run(const Command& root, const Context& ctx, const std::vector<std::string>& args, Writer& out) {
  return runLevel(root, LevelRole::Root, ctx, args, out);
}

}  // namespace vorn::cli
