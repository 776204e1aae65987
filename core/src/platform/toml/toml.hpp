#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// TOML documents read with toml++, and faults described the way the user sees them.
namespace kelvaro::platform::toml {

// Where a fault lies: line and column counted from 1 (columns in characters) and how many
// characters of that line the faulty part covers.
struct TomlSpot final {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::uint32_t length = 1;
  bool operator==(const TomlSpot&) const = default;
};

struct TomlFault final {
  std::string reason;
  std::optional<TomlSpot> spot;  // absent where the reader knows no position
  bool operator==(const TomlFault&) const = default;
};

// Parses a whole document. A key given twice is reported as "duplicate key `k` in document
// root" (or "in table `t`"), at the repeated key.
std::expected<::toml::table, TomlFault> parse_toml(std::string_view text);

// The spot of a key's or a value's place in the text; a part spanning lines ends with its first.
TomlSpot toml_spot(const ::toml::source_region& region);

// The entries of a table in the order in which their keys first appear in the text.
std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries_in_text_order(
    const ::toml::table& table);

// "TOML parse error at line L, column C", the faulty line behind its number, "^" marks under
// the faulty part, and the reason; the reason alone without a spot. Values in the quoted line are
// masked (strings, comments, words that are not numbers or dates), so a secret in the file, such
// as an API key, is never repeated.
std::string describe_toml_fault(const TomlFault& fault, std::string_view text);
// The same, adding to `steps` the characters it went through: the work grows with the text, so
// that a long line cannot hold the start back.
std::string describe_toml_fault(const TomlFault& fault, std::string_view text, std::size_t& steps);

}  // namespace kelvaro::platform::toml
