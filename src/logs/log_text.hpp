#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vorn {

// A piece of a log's text inside a log record: a view of bytes that the
// record's log keeps alive (a log holds its text once, and its thousands of
// lines only point into it). It compares like a string_view and joins onto a
// std::string.
class logText : public std::string_view {
 public:
  using std::string_view::string_view;
  constexpr logText(std::string_view s) : std::string_view(s) {}

  friend std::string operator+(std::string a, logText b) { return a.append(b); }
  friend std::string operator+(logText a, std::string_view b) { return std::string(a).append(b); }
};

// Text that a record holds a share of: a view of bytes kept alive by a
// buffer that other records share, or by a copy of its own. Copying the
// record copies no bytes, and the record outlives the lines it came from.
class sharedText {
 public:
  sharedText() = default;
  sharedText(const char* s) : sharedText(std::string(s)) {}
  sharedText(std::string s) {
    auto owned = std::make_shared<const std::string>(std::move(s));
    view_ = *owned;
    owner_ = std::move(owned);
  }
  // A view of bytes that `owner` keeps alive.
  sharedText(std::string_view view, std::shared_ptr<const void> owner) : view_(view), owner_(std::move(owner)) {}

  operator std::string_view() const { return view_; }
  std::string_view view() const { return view_; }
  // What keeps the bytes alive, to share with text that views the same buffer.
  const std::shared_ptr<const void>& owner() const { return owner_; }

  friend bool operator==(const sharedText& a, std::string_view b) { return a.view_ == b; }

 private:
  std::string_view view_;
  std::shared_ptr<const void> owner_;
};

}  // namespace vorn
