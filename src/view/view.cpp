/*
 * Stores a call's view arguments as named integers or texts, and builds the list view whose start
 * and count listFit reads back through number.
 */
#include "view/view.hpp"

#include <algorithm>

namespace vorn {

void viewArgs::set(std::string name, std::int64_t n) { put(std::move(name), n); }
void viewArgs::set(std::string name, std::string text) { put(std::move(name), std::move(text)); }

// Overwriting in place keeps each name at most once, so lookups can stop at their first match; the
// new value may change the type.
void viewArgs::put(std::string name, value v) {
  for (auto& [n, old] : given_) {
    if (n == name) {
      old = std::move(v);
      return;
    }
  }
  given_.emplace_back(std::move(name), std::move(v));
}

std::optional<std::int64_t> viewArgs::number(std::string_view name) const {
  for (const auto& [n, v] : given_) {
    // A name holding a text yields none here, although has reports it.
    if (n == name && std::holds_alternative<std::int64_t>(v)) return std::get<std::int64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::string> viewArgs::text(std::string_view name) const {
  for (const auto& [n, v] : given_) {
    if (n == name && std::holds_alternative<std::string>(v)) return std::get<std::string>(v);
  }
  return std::nullopt;
}

bool viewArgs::has(std::string_view name) const {
  return std::ranges::any_of(given_, [&](const auto& g) { return g.first == name; });
}

viewSpec listView(std::string key, std::string noun) {
  viewSpec v;
  v.kind = viewKind::List;
  // These descriptions read noun, so it is moved only afterwards. The least count is 1: listFit
  // words an empty selection as a start past the last item.
  v.arguments = {
      {.name = "start",
       .kind = viewArgKind::Integer,
       .description = "the first of the " + noun + " to send, counted from 0 (default 0)",
       .least = 0},
      {.name = "count",
       .kind = viewArgKind::Integer,
       .description = "the most " + noun + " to send (default: as many as fit)",
       .least = 1},
  };
  v.listKey = std::move(key);
  v.noun = std::move(noun);
  return v;
}

}  // namespace vorn
