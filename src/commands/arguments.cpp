/*
 * Checks one command's arguments against its table row and collects them in a commandArgs.
 * checkArguments runs checkPositional and checkFlags in the order the row asks for, and both write
 * into the same result. checkFlags walks the flags in row order, testing a group when its first
 * member comes up and then each flag by itself, and looks at standard input last. The first
 * failure ends the run, so the order of these steps decides which message the user sees.
 */
#include "commands/arguments.hpp"

#include <algorithm>

#include "app/number.hpp"
#include "core/duration.hpp"
#include "core/quote.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

namespace vorn {

namespace {

Result<std::int64_t> positiveNumber(const std::string& text, const std::string& noun) {
  auto number = parsePositiveNumber(text);
  if (!number) return fail("invalid " + noun + " " + quote(text));
  return *number;
}

// Number kinds fill out.number and text kinds fill out.words. An optional number that is left out
// leaves out.number as it was, so its absence can still be told from a value.
Status checkPositional(const commandSpec& row, const std::vector<std::string>& given, commandArgs& out) {
  const positionalSpec& p = row.positional;
  switch (p.kind) {
    case positionalKind::Ignored:
      return ok();
    case positionalKind::None:
      if (!given.empty()) return fail(row.displayName() + " does not accept positional arguments");
      return ok();
    case positionalKind::Number: {
      if (given.size() != 1) return fail(row.displayName() + " requires exactly one " + p.noun);
      TRY_ASSIGN(out.number, positiveNumber(given.front(), p.noun));
      return ok();
    }
    case positionalKind::OptionalNumber:
      if (given.size() > 1) return fail(row.displayName() + " accepts at most one " + p.noun);
      if (given.size() == 1) {
        TRY_ASSIGN(out.number, positiveNumber(given.front(), p.noun));
      }
      return ok();
    case positionalKind::OptionalText:
      if (given.size() > 1) return fail(row.displayName() + " accepts at most one " + p.noun);
      out.words = given;
      return ok();
    case positionalKind::Words:
      out.words = given;
      return ok();
  }
  return ok();
}

// A Bool flag is judged by its value, the others by whether they were set. The group and standard
// input checks count with this, so a Bool flag that is false does not clash with anything.
bool isGiven(const flagSpec& f, const cli::Invocation& given) {
  return f.kind == flagKind::Bool ? given.boolean(f.name) : given.isSet(f.name);
}

// "--a, --b, or --c" ("--a or --b") for the flags that `pick` chooses, in row order.
template <class Pick>
std::string flagList(const commandSpec& row, Pick pick) {
  std::vector<std::string> names;
  for (const auto& f : row.flags) {
    if (pick(f)) names.push_back("--" + f.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() > 2 ? ", " : " ";
    if (i > 0 && i + 1 == names.size()) text += "or ";
    text += names[i];
  }
  return text;
}

Status checkGroup(const commandSpec& row, const flagSpec& first, const cli::Invocation& given) {
  const auto inGroup = [&](const flagSpec& f) { return f.exclusiveGroup == first.exclusiveGroup; };
  const auto count =
      std::ranges::count_if(row.flags, [&](const flagSpec& f) { return inGroup(f) && isGiven(f, given); });
  // The message names every flag of the group, not just the ones that were given.
  if (count > 1) return fail("use only one of " + flagList(row, inGroup));
  if (count == 0 && std::ranges::find(row.requiredGroups, first.exclusiveGroup) != row.requiredGroups.end()) {
    return fail("one of " + flagList(row, inGroup) + " is required");
  }
  return ok();
}

// Standard input is one stream: at most one flag may read it.
Status checkStdinReaders(const commandSpec& row, const cli::Invocation& given) {
  const auto count =
      std::ranges::count_if(row.flags, [&](const flagSpec& f) { return f.readsStdin && isGiven(f, given); });
  if (count > 1) return fail("use only one of " + flagList(row, [](const flagSpec& f) { return f.readsStdin; }));
  return ok();
}

// The value of a number flag, taken as given (no white space trimmed): a
// decimal integer above zero that fits in 64 bits.
Result<std::int64_t> flagNumber(const flagSpec& f, const std::string& text) {
  if (auto number = parsePositiveNumber(text)) return *number;
  // A number that is merely not above zero is told so; anything else is no number.
  std::string_view digits = text;
  // "-5" and "+00" are told they must be greater than zero: the first has a minus sign, the second
  // only zeros after its sign. "12x" is not all digits, and a number too large for 64 bits is
  // neither negative nor all zeros, so both fall through to the invalid message.
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  const bool numeric = allDigits(digits);
  if (numeric && (negative || std::ranges::all_of(digits, [](char c) { return c == '0'; }))) {
    return fail("--" + f.name + " must be greater than zero");
  }
  return fail("invalid --" + f.name + " number " + quote(text));
}

Result<flagValue> checkFlag(const flagSpec& f, const cli::Invocation& given) {
  flagValue v;
  v.given = isGiven(f, given);
  if (f.kind == flagKind::Bool) return v;
  // The default stands in only for a flag that was not set; a flag set to empty text stays empty
  // and meets the checks below that way.
  v.text = given.isSet(f.name) ? given.string(f.name) : f.defaultValue;
  if (f.trimmed || f.kind == flagKind::Duration) v.text = std::string(trimSpace(v.text));
  if (f.required && v.text.empty()) return fail("--" + f.name + " is required");
  // Empty text passes only when the flag has no default: `issue ls` without --state is accepted,
  // while an empty --method of `pr merge`, whose default is "merge", is refused as unsupported.
  if (!f.allowedValues.empty() && !(v.text.empty() && f.defaultValue.empty()) &&
      std::ranges::find(f.allowedValues, v.text) == f.allowedValues.end()) {
    return fail("unsupported " + f.valueNoun + " " + quote(v.text));
  }
  if (f.kind == flagKind::Duration) {
    // This runs for a default as well, so the default text of a Duration flag must itself parse
    // and be above zero.
    auto d = parseDuration(v.text);
    if (!d) return fail("invalid --" + f.name + " duration " + quote(v.text));
    if (*d <= Duration::zero()) return fail("--" + f.name + " must be greater than zero");
    v.duration = *d;
  }
  // A number flag that was not given is not parsed; v.given tells that case apart.
  if (f.kind == flagKind::Number && v.given) {
    TRY_ASSIGN(v.number, flagNumber(f, v.text));
  }
  return v;
}

Status checkFlags(const commandSpec& row, const cli::Invocation& given, commandArgs& out) {
  std::vector<std::string> groupsSeen;
  for (const auto& f : row.flags) {
    if (!f.exclusiveGroup.empty() && std::ranges::find(groupsSeen, f.exclusiveGroup) == groupsSeen.end()) {
      groupsSeen.push_back(f.exclusiveGroup);
      TRY(checkGroup(row, f, given));
    }
    TRY_ASSIGN(auto value, checkFlag(f, given));
    if (f.role == flagRole::DryRun) out.dryRun = value.given;
    if (f.role == flagRole::Deadline) out.timeLimit = value.duration;
    // The value is moved away here, so the role checks above must read it first.
    out.flags.emplace(f.name, std::move(value));
  }
  // Groups alone do not catch this case: `pr review --body-stdin --comments-stdin` uses one flag
  // from each of two groups and passes both group checks.
  return checkStdinReaders(row, given);
}

}  // namespace

Result<commandArgs> checkArguments(const commandSpec& row, const cli::Invocation& given) {
  commandArgs out;
  // With FlagsFirst, as in `pr wait`, a bad --timeout is reported before a bad pull request
  // number.
  if (row.positional.order == checkOrder::FlagsFirst) {
    TRY(checkFlags(row, given, out));
    TRY(checkPositional(row, given.args(), out));
  } else {
    TRY(checkPositional(row, given.args(), out));
    TRY(checkFlags(row, given, out));
  }
  return out;
}

}  // namespace vorn
