/*
 * Converts a parsed TOML node into a C++ value, or into a TomlFault with the reason and the place
 * in the text. Each reader checks the type first and writes `out` only on success, so a default
 * already stored there survives a fault. The templates in read.hpp build on these functions: the
 * unsigned types pass their maximum to read_unsigned() and narrow the result afterwards.
 */
#include "platform/toml/read.hpp"

#include <fmt/format.h>

#include "platform/text/number_text.hpp"

namespace kelvaro::platform::toml::detail {
namespace {

// What a value is, for a fault's reason; a string's content is left out, it may be a secret.
std::string kind_of(const ::toml::node& node) {
  // The type is tested first, so the as_...() pointers dereferenced in these cases are not null.
  switch (node.type()) {
    case ::toml::node_type::string:
      return "string";
    case ::toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case ::toml::node_type::floating_point:
      return fmt::format("floating point `{}`",
                         text::plain_number(node.as_floating_point()->get()));
    case ::toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case ::toml::node_type::array:
      return "array";
    case ::toml::node_type::table:
      return "table";
    case ::toml::node_type::date:
      return "date";
    case ::toml::node_type::time:
      return "time";
    case ::toml::node_type::date_time:
      return "date-time";
    case ::toml::node_type::none:
      break;
  }
  return "nothing";
}

TomlFault fault_at(const ::toml::node& node, std::string reason) {
  return {std::move(reason), toml_spot(node.source())};
}

TomlFault invalid_type(const ::toml::node& node, std::string_view expected) {
  return fault_at(node, fmt::format("invalid type: {}, expected {}", kind_of(node), expected));
}

}  // namespace

Read read_value(const ::toml::node& node, std::string& out) {
  const auto* text = node.as_string();
  if (text == nullptr) return invalid_type(node, "a string");
  out = text->get();
  return std::nullopt;
}

Read read_value(const ::toml::node& node, std::filesystem::path& out) {
  std::string text;
  // Goes through the string overload, so another type is reported as "expected a string".
  if (Read fault = read_value(node, text)) return fault;
  out = std::move(text);
  return std::nullopt;
}

// An integer is accepted too, so that 5 need not be written 5.0; beyond 2^53 it may be rounded to
// a neighbouring double.
Read read_value(const ::toml::node& node, double& out) {
  if (const auto* number = node.as_floating_point())
    out = number->get();
  else if (const auto* integer = node.as_integer())
    out = static_cast<double>(integer->get());
  else
    return invalid_type(node, "a number");
  return std::nullopt;
}

Read read_unsigned(const ::toml::node& node, std::uint64_t max, std::uint64_t& out) {
  const std::string expected = fmt::format("an integer from 0 to {}", max);
  const auto* number = node.as_integer();
  if (number == nullptr) return invalid_type(node, expected);
  const std::int64_t value = number->get();
  // The sign is tested before the cast, which would turn -1 into 2^64 - 1 and let it pass for the
  // largest `max`. TOML integers are signed 64-bit here, so no value above 2^63 - 1 arrives even
  // when `max` is larger.
  if (value < 0 || static_cast<std::uint64_t>(value) > max)
    return fault_at(node, fmt::format("invalid value: integer `{}`, expected {}", value, expected));
  out = static_cast<std::uint64_t>(value);
  return std::nullopt;
}

// An empty `listed` marks the first name, which gets "one of " in front where the later ones get a
// comma. The fault points at the key, not at its value.
TomlFault unknown_key(const ::toml::key& key, std::span<const std::string_view> names) {
  std::string listed;
  for (std::string_view name : names)
    listed += fmt::format("{}`{}`", listed.empty() ? "one of " : ", ", name);
  return {fmt::format("unknown field `{}`, expected {}", key.str(), listed),
          toml_spot(key.source())};
}

}  // namespace kelvaro::platform::toml::detail
