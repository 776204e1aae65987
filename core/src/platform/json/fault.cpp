/*
 * Turns a failed JSON read into a message that gives the fault, its path and its line and column.
 * The fault makers run while the reader's path links are still alive and copy them into the Fault,
 * without working out a position. describe_fault does that afterwards from the JSON text, which
 * must be the text that was read, or the path would lead to the wrong place.
 */
#include "platform/json/fault.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "platform/json/wide_integer.hpp"

namespace kelvaro::platform::json::detail {
namespace {

// Floats are shown so that they never look like integers.
std::string float_text(double value) {
  // A double of 5 formats as "5" and becomes "5.0". 1.5 and 1e+30 already carry a mark, and the
  // "n" in the set leaves nan and inf as they are.
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEna") == std::string::npos) text += ".0";
  return text;
}

// String values are not echoed: they come from outside and may be long or
// hold anything.
std::string found_text(simdjson::dom::element value) {
  using Type = simdjson::dom::element_type;
  // The case settles the type before the value is taken, so value_unsafe has no failed conversion
  // to meet.
  switch (value.type()) {
    case Type::NULL_VALUE:
      return "null";
    case Type::BOOL:
      return fmt::format("boolean `{}`", value.get_bool().value_unsafe());
    case Type::INT64:
      return fmt::format("integer `{}`", value.get_int64().value_unsafe());
    case Type::UINT64:
      return fmt::format("integer `{}`", value.get_uint64().value_unsafe());
    case Type::DOUBLE:
      return fmt::format("floating point `{}`", float_text(value.get_double().value_unsafe()));
    case Type::STRING:
      return "string";
    case Type::ARRAY:
      return "sequence";
    case Type::OBJECT:
      return "map";
  }
  return "value";
}

// Links lead from the value up to the root, so $.data[0].ts is collected as ts, 0, data and then
// reversed. A null link gives an empty path, shown as "$".
std::vector<JsonStep> path_of(const PathLink* link) {
  std::vector<JsonStep> path;
  for (; link != nullptr; link = link->parent)
    path.push_back(JsonStep{link->is_member, link->index, std::string(link->key)});
  std::ranges::reverse(path);
  return path;
}

bool is_plain_key(std::string_view key) {
  return !key.empty() && std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quoted_key(std::string_view key) {
  std::string quoted = "\"";
  for (char c : key) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      quoted += fmt::format("\\u{:04x}", static_cast<int>(c));
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Keys that would be unclear after a dot go into quoted brackets: data, 0 and "a.b" give
// $.data[0]["a.b"], and an empty key gives [""].
std::string path_text(const std::vector<JsonStep>& path) {
  std::string text = "$";
  for (const auto& step : path) {
    if (!step.is_member)
      text += fmt::format("[{}]", step.index);
    else if (is_plain_key(step.key))
      text += "." + step.key;
    else
      text += "[" + quoted_key(step.key) + "]";
  }
  return text;
}

Fault fault_at(std::string what, const PathLink* link) {
  Fault fault;
  fault.what = std::move(what);
  fault.path = path_of(link);
  return fault;
}

}  // namespace

Fault type_fault(const Cursor& at, std::string_view expected) {
  return fault_at(fmt::format("invalid type: {}, expected {}", found_text(at.value), expected),
                  at.link);
}

Fault range_fault(const Cursor& at, std::string_view expected) {
  return fault_at(fmt::format("invalid value: {}, expected {}", found_text(at.value), expected),
                  at.link);
}

Fault integer_fault(const Cursor& at, std::string_view expected) {
  Fault fault = type_fault(at, expected);
  // The JSON text is not at hand here, so the question of how the number was written is left to
  // describe_fault.
  if (at.value.type() == simdjson::dom::element_type::DOUBLE) fault.integer_expected = expected;
  return fault;
}

Fault length_fault(const Cursor& at, std::size_t length, std::string_view expected) {
  return fault_at(fmt::format("invalid length {}, expected {}", length, expected), at.link);
}

Fault missing_fault(const Cursor& object, std::string_view field) {
  return fault_at(fmt::format("missing field `{}`", field), object.link);
}

Fault duplicate_fault(const PathLink& member, std::string_view field) {
  Fault fault = fault_at(fmt::format("duplicate field `{}`", field), &member);
  fault.at_key = true;
  return fault;
}

std::string describe_fault(const Fault& fault, std::string_view text) {
  const std::size_t offset = locate_in_json(text, fault.path, fault.at_key);
  std::string what = fault.what;
  // If integer_text_at finds no integer, the message made by integer_fault stands. Otherwise the
  // digits are quoted from the text, because a double cannot hold every integer of that size
  // exactly.
  if (!fault.integer_expected.empty())
    if (const auto integer = integer_text_at(text, offset))
      what =
          fmt::format("invalid value: integer `{}`, expected {}", *integer, fault.integer_expected);
  const TextPosition position = position_at(text, offset);
  return fmt::format("{} at {} (line {} column {})", what, path_text(fault.path), position.line,
                     position.column);
}

}  // namespace kelvaro::platform::json::detail
