#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/command_args.hpp"
#include "app/deps.hpp"
#include "app/output.hpp"
#include "app/repo_context.hpp"
#include "core/try.hpp"
#include "forge/client.hpp"
#include "forge/write_plan.hpp"

namespace vorn {

// What the binder hands an action: the run's context and dependencies, the
// checked arguments, and, for a command whose row resolves the repository,
// its context and its forge client.
struct actionCall {
  const Context& ctx;
  const commandArgs& args;
  const appDeps& deps;
  const repoContext* repo = nullptr;
  const forgeClient* forge = nullptr;
  std::optional<runDeadline> deadline;  // set when the row has a deadline flag
};

// A command's action as its row holds it: run, and the keys its document
// can print (for checking the row's declared success fields, its view and
// its key notes, and for the docs' key lists).
struct boundAction {
  std::function<actionResult(const actionCall&)> run;
  std::vector<std::string> (*outputKeys)() = nullptr;
  std::vector<std::string> (*listKeys)() = nullptr;     // the keys of the top-level lists among them
  std::vector<std::string> (*leftOutKeys)() = nullptr;  // the keys it leaves out when they are empty
};

namespace detail {

template <class T>
struct IsWritePlan : std::false_type {};
template <class T>
struct IsWritePlan<writePlan<T>> : std::true_type {
  using output = T;
};

template <class T>
inline constexpr bool kIsList =
    std::ranges::range<T> && !std::is_convertible_v<const T&, std::string_view> && !json::kIsObject<T>;
template <class T>
inline constexpr bool kIsList<std::optional<T>> = kIsList<T>;

// Which of a record's keys a collector keeps.
enum class keySelection { All, Lists, LeftOutWhenEmpty };

// Collects the keys a record prints, embedded records' keys in place (or
// only those of its lists, or only those it leaves out when empty).
struct KeyCollector {
  std::vector<std::string>& keys;
  keySelection selection = keySelection::All;
  template <class V>
  void operator()(std::string_view key, V&) {
    if (selection == keySelection::All || (selection == keySelection::Lists && kIsList<V>)) keys.emplace_back(key);
  }
  template <class V>
  void omitEmpty(std::string_view key, V& v) {
    if (selection == keySelection::LeftOutWhenEmpty) {
      keys.emplace_back(key);
      return;
    }
    (*this)(key, v);
  }
  template <class V>
  void decodeOnly(std::string_view, V&) {}
  template <class R>
  void embed(R& r) {
    r.fields(*this);
  }
};

template <class T, keySelection Selection = keySelection::All>
std::vector<std::string> recordKeys() {
  std::vector<std::string> keys;
  T record{};
  KeyCollector collect{keys, Selection};
  record.fields(collect);
  return keys;
}

// A pointer the row promised; its absence is a fault of the table.
template <class T>
const T& promised(const T* p) {
  if (p == nullptr) std::abort();
  return *p;
}

// The value an action's parameter of type P takes from the call: the
// context, the dependencies, the repository, the forge client, or else the
// command's input decoded from the checked arguments.
template <class P>
decltype(auto) argumentFor(const actionCall& call) {
  using T = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<T, Context>)
    return (call.ctx);
  else if constexpr (std::is_same_v<T, appDeps>)
    return (call.deps);
  else if constexpr (std::is_same_v<T, repoContext>)
    return promised(call.repo);
  else if constexpr (std::is_same_v<T, forgeClient>)
    return promised(call.forge);
  else if constexpr (std::is_same_v<T, runDeadline>)
    return promised(call.deadline ? &*call.deadline : nullptr);
  else
    return decodeInput<T>(call.args);
}

}  // namespace detail

// Binds an action for a row. The action names what it needs by its
// parameters (any of const Context&, const appDeps&, const repoContext&,
// const forgeClient& and its own input record) and returns its output record,
// or, for a write, the plan of its request, which the binder prints as a dry
// run or sends.
template <class Output, class... Params>
boundAction bindAction(Result<Output> (*action)(Params...)) {
  boundAction b;
  if constexpr (detail::IsWritePlan<Output>::value) {
    using written = typename detail::IsWritePlan<Output>::output;
    b.outputKeys = &detail::recordKeys<written>;
    b.listKeys = &detail::recordKeys<written, detail::keySelection::Lists>;
    b.leftOutKeys = &detail::recordKeys<written, detail::keySelection::LeftOutWhenEmpty>;
    b.run = [action](const actionCall& call) -> actionResult {
      TRY_ASSIGN(auto plan, action(detail::argumentFor<Params>(call)...));
      if (call.args.dryRun) return plan.dryRun(detail::promised(call.repo));
      TRY_ASSIGN(auto out, plan.send(call.ctx, detail::promised(call.forge)));
      return commandOutput(std::move(out));
    };
  } else {
    b.outputKeys = &detail::recordKeys<Output>;
    b.listKeys = &detail::recordKeys<Output, detail::keySelection::Lists>;
    b.leftOutKeys = &detail::recordKeys<Output, detail::keySelection::LeftOutWhenEmpty>;
    b.run = [action](const actionCall& call) -> actionResult {
      TRY_ASSIGN(auto out, action(detail::argumentFor<Params>(call)...));
      return commandOutput(std::move(out));
    };
  }
  return b;
}

}  // namespace vorn
