#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/output.hpp"
#include "json/write.hpp"
#include "view/view.hpp"

namespace vorn {

// The size of a text as hosts count a result's: its characters as
// JavaScript counts them (UTF-16 code units; a character beyond U+FFFF
// counts two). Of a JSON text, its escapes count as written.
std::size_t characterCount(std::string_view utf8);

// The budget of a result that hosts keep whole: the most used coding host
// saves a result over 50,000 characters to a file and refuses one over
// 25,000 tokens, and JSON of identifiers and numbers takes 2 to 4 characters
// a token. Both the text block and the structured content carry the
// document, so each stays within it.
inline constexpr std::size_t kDefaultResultBudget = 40000;
// The bounds of a budget a server may be given: below the smallest a digest
// can be useful in; above what one message can carry twice.
inline constexpr std::size_t kMinResultBudget = 4096;
inline constexpr std::size_t kMaxResultBudget = std::size_t{4} * 1024 * 1024;
// An error result's text is cut near 11,000 characters by that host; a
// failure document stays within this (or the budget, when that is smaller).
inline constexpr std::size_t kErrorBudget = 8000;

// What a view left out, and the arguments of the call that fetches it.
struct resultCutOutput {
  std::int64_t BudgetCharacters = 0;
  std::string Note;
  json::OrderedObject<json::RawJSON> Next;

  template <class F>
  void fields(F& f) {
    f("budget_characters", BudgetCharacters);
    f("note", Note);
    f.omitEmpty("next", Next);
  }
};

// The characters of a record's compact JSON text.
template <class T>
std::size_t compactCharacters(const T& record) {
  return characterCount(json::encodeCompact(record));
}

// a - b, or 0 when b is the larger.
inline std::size_t saturatingLess(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// A cut of a result within `budget` characters, saying `note`.
resultCutOutput cutOf(std::size_t budget, std::string note);

// A number or a text as a member of `next`.
json::RawJSON nextValue(std::int64_t n);
json::RawJSON nextValue(std::string_view text);

// `document` (the compact text of an object) with "result_cut" as its last member.
std::string withCut(std::string document, const resultCutOutput& cut);

// The characters that a view keeps free for its "result_cut", whose note
// says in a sentence or two what was shown.
inline constexpr std::size_t kCutRoom = 600;

// Keeps the last `keep` characters of a text (from a character's start) and
// returns how many bytes went before them; 0 when it is that short already.
std::size_t keepTail(std::string& text, std::size_t keep);

// What a call gets for a command's result: the document, or the view that
// its row names for it, within `budget` characters. A failure document is
// held to kErrorBudget (or the budget when smaller), its error text keeping
// its start and saying how much was cut. Whatever a view leaves too large
// has its longest texts, then its longest lists, cut; the result always fits.
// Fails only for view arguments that do not apply to the document.
Result<std::string> fitDocument(const actionResult& doc, const viewSpec& view, const viewArgs& args,
                                std::size_t budget);

// The failure document for `message`, within kErrorBudget (or `budget`).
std::string failureDocument(std::string message, std::size_t budget);

}  // namespace vorn
