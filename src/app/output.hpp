#pragma once

#include <expected>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "core/io.hpp"
#include "json/marked.hpp"
#include "json/write.hpp"

namespace vorn {

template <class T>
inline constexpr bool kIsExpected = false;
template <class T, class E>
inline constexpr bool kIsExpected<std::expected<T, E>> = true;

// The one document a command prints on success: any output record. Actions
// return it (or an error) and never print; the command table's binder writes
// it, or the failure envelope for the error, so every run prints exactly one
// document.
class commandOutput {
 public:
  // Any record, but never an expected: whether a commandOutput could be made
  // of one would make the expected's own constructors depend on themselves.
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, commandOutput> && !kIsExpected<std::decay_t<T>>)
  commandOutput(T record) : doc_(std::make_shared<Model<T>>(std::move(record))) {}  // NOLINT: implicit on purpose

  // Writes the document with writeJSON; the result is the write's.
  Status write(Writer& out) const { return doc_->write(out); }

  // The document as compact JSON, without a final line feed.
  std::string compact() const { return doc_->compact(); }

  // compact(), with the top-level list under `key` marked (see json::encodeMarked).
  json::MarkedList compactMarked(std::string_view key) const { return doc_->compactMarked(key); }

  // The record, when it is a T; nullptr otherwise.
  template <class T>
  const T* as() const {
    const auto* model = dynamic_cast<const Model<T>*>(doc_.get());
    return model != nullptr ? &model->record : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual Status write(Writer& out) const = 0;
    virtual std::string compact() const = 0;
    virtual json::MarkedList compactMarked(std::string_view key) const = 0;
  };
  template <class T>
  struct Model final : Concept {
    explicit Model(T r) : record(std::move(r)) {}
    Status write(Writer& out) const override { return writeJSON(out, record); }
    std::string compact() const override { return json::encodeCompact(record); }
    json::MarkedList compactMarked(std::string_view key) const override { return json::encodeMarked(record, key); }
    T record;
  };
  std::shared_ptr<const Concept> doc_;
};

// What an action returns: its document, or the error that the failure
// envelope reports.
using actionResult = Result<commandOutput>;

}  // namespace vorn
