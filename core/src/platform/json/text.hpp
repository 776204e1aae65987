#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Scans raw JSON text for error messages only. The strict reader works on
// simdjson's DOM, which keeps no source positions, so when a read fails these
// scanners walk the text again to say where.
namespace kelvaro::platform::json {

// One step from a value to a value inside it: a member of an object, by its
// place among the object's members (so a repeated key is told apart), or an
// element of an array.
struct JsonStep final {
  bool is_member = false;
  std::size_t index = 0;
  std::string key;
};

// A place in the text: line and column counted from 1, the column in bytes.
struct TextPosition final {
  std::size_t line = 1;
  std::size_t column = 1;
};

TextPosition position_at(std::string_view text, std::size_t offset);

// The offset of the value that the path leads to in a well-formed document,
// or of the key of the path's last member when at_key is set.
std::size_t locate_in_json(std::string_view text, std::span<const JsonStep> path, bool at_key);

// The first fault of a document that is not well formed: its offset and a
// short reason ("expected value", "trailing characters", ...). Nested arrays
// and objects deeper than max_depth are a fault too. Nothing for a
// well-formed document.
struct SyntaxFault final {
  std::size_t offset = 0;
  std::string_view reason;
};

std::optional<SyntaxFault> find_syntax_fault(std::string_view text, std::size_t max_depth);

}  // namespace kelvaro::platform::json
