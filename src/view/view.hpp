#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/output.hpp"
#include "core/error.hpp"

namespace vorn {

// What a view argument takes.
enum class viewArgKind { Integer, Text };

// One argument that a front end which bounds a result's size (vorn-mcp)
// offers beside a command's own, to choose the part of a large result.
struct viewArgument {
  std::string name;
  viewArgKind kind = viewArgKind::Integer;
  std::string description;
  std::vector<std::string> values;  // a text's allowed values
  std::int64_t least = 0;           // an integer's least value
};

// The view arguments a call gave, each checked against its viewArgument.
class viewArgs {
 public:
  // Gives `name` its value, in place of any it had.
  void set(std::string name, std::int64_t n);
  void set(std::string name, std::string text);

  // The integer or the text given under `name`; none when it was not given.
  std::optional<std::int64_t> number(std::string_view name) const;
  std::optional<std::string> text(std::string_view name) const;
  bool has(std::string_view name) const;
  bool empty() const { return given_.empty(); }

 private:
  using value = std::variant<std::int64_t, std::string>;
  void put(std::string name, value v);
  std::vector<std::pair<std::string, value>> given_;
};

// How a command's document is shown when it is larger than a front end's
// budget, or when a call asks for a part of it:
//   Whole   no view: a document over the budget has its longest texts cut
//   List    a top-level list paged by start and count
//   Custom  a view of the command's own (the digest of `pr logs`)
enum class viewKind { Whole, List, Custom };

// A custom view: the compact text of the part of the document the arguments
// ask for, within `budget` characters; an error for arguments that do not
// apply to this document. None when the document is not the view's record
// (it is then shown as a whole one is).
using customViewFunc =
    std::function<std::optional<Result<std::string>>(const commandOutput&, const viewArgs&, std::size_t budget)>;

// Where a List view's document says which page of the forge's list it holds
// and whether the forge has more: the keys it prints them under, and the
// argument that asks for another page.
struct forgePages {
  std::string pageArgument;  // "page"
  std::string pageKey;       // the page read
  std::string hasMoreKey;    // whether the forge has more pages
  std::string totalKey;      // how many items the forge's list holds, when it says
};

// A view as a command's row names it.
struct viewSpec {
  viewKind kind = viewKind::Whole;
  std::string listKey;              // List: the key of the list
  std::string noun;                 // List: what its items are ("issues")
  std::optional<forgePages> pages;  // List: a page of the forge's list
  std::vector<viewArgument> arguments;
  customViewFunc custom;
  // Refuses arguments that do not go together, before the command runs.
  std::function<Status(const viewArgs&)> check;
};

// The view of a top-level list, with the arguments start and count.
viewSpec listView(std::string key, std::string noun);

// A custom view of the document of type T.
template <class T>
viewSpec customView(Result<std::string> (*fn)(const T&, const viewArgs&, std::size_t),
                    std::vector<viewArgument> arguments, std::function<Status(const viewArgs&)> check) {
  viewSpec v;
  v.kind = viewKind::Custom;
  v.arguments = std::move(arguments);
  v.check = std::move(check);
  v.custom = [fn](const commandOutput& doc, const viewArgs& args,
                  std::size_t budget) -> std::optional<Result<std::string>> {
    const T* record = doc.template as<T>();
    if (record == nullptr) return std::nullopt;
    return fn(*record, args, budget);
  };
  return v;
}

}  // namespace vorn
