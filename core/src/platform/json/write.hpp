#pragma once

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/traits.hpp"

// JSON output. Two kinds of generic value: nlohmann::json keeps object
// members in alphabetical order of their names (request bodies), and
// nlohmann::ordered_json keeps them in insertion order (records, written in
// declaration order). Numbers are written as nlohmann writes them: integers
// in decimal; a double as the shortest text that reads back to the same
// value, a whole one with ".0" (0.5, 1.0), exponents as 1e+20 and 1e-07; a
// NaN or an infinity as null. Strings are escaped as JSON requires, other
// characters written as they are; invalid UTF-8 is replaced by U+FFFD.
namespace kelvaro::platform::json {

// No white space at all.
std::string write_compact(const nlohmann::json& value);
std::string write_compact(const nlohmann::ordered_json& value);

// A two-space indent: every element and member on a line of its own, ": "
// after a member's name, closers on their own line at their opener's indent,
// [] and {} when empty, no line break after the last bracket.
std::string write_pretty(const nlohmann::json& value);
std::string write_pretty(const nlohmann::ordered_json& value);

// The generic value of anything the reader reads (json_read.hpp), so files
// and messages are written from the same description they are read with: a
// record becomes an object of all its members in declaration order, an absent
// optional null, a list or std::array an array, a map an object.
inline nlohmann::ordered_json to_json_value(bool value) {
  return value;
}
template <detail::Integer T>
nlohmann::ordered_json to_json_value(T value);
inline nlohmann::ordered_json to_json_value(double value) {
  return value;
}
inline nlohmann::ordered_json to_json_value(std::string_view value) {
  return std::string(value);
}
inline nlohmann::ordered_json to_json_value(const char* value) {
  return std::string(value);
}
template <std::same_as<nlohmann::json> T>
nlohmann::ordered_json to_json_value(const T& value) {
  return nlohmann::ordered_json(value);
}
nlohmann::ordered_json to_json_value(simdjson::dom::element value);
template <class T>
nlohmann::ordered_json to_json_value(const std::optional<T>& value);
template <class T, class Allocator>
nlohmann::ordered_json to_json_value(const std::vector<T, Allocator>& values);
template <class T, std::size_t N>
nlohmann::ordered_json to_json_value(const std::array<T, N>& values);
template <detail::StringMap T>
nlohmann::ordered_json to_json_value(const T& map);
template <DescribedRecord T>
nlohmann::ordered_json to_json_value(const T& record);

template <detail::Integer T>
nlohmann::ordered_json to_json_value(T value) {
  return value;
}

template <class T>
nlohmann::ordered_json to_json_value(const std::optional<T>& value) {
  if (!value) return nullptr;
  return to_json_value(*value);
}

namespace detail {
template <class Values>
nlohmann::ordered_json array_value(const Values& values) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& value : values) array.push_back(to_json_value(value));
  return array;
}
}  // namespace detail

template <class T, class Allocator>
nlohmann::ordered_json to_json_value(const std::vector<T, Allocator>& values) {
  return detail::array_value(values);
}

template <class T, std::size_t N>
nlohmann::ordered_json to_json_value(const std::array<T, N>& values) {
  return detail::array_value(values);
}

template <detail::StringMap T>
nlohmann::ordered_json to_json_value(const T& map) {
  auto object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : map) object[key] = to_json_value(value);
  return object;
}

template <DescribedRecord T>
nlohmann::ordered_json to_json_value(const T& record) {
  auto object = nlohmann::ordered_json::object();
  boost::mp11::mp_for_each<detail::Members<T>>(
      [&](auto member) { object[member.name] = to_json_value(record.*member.pointer); });
  return object;
}

}  // namespace kelvaro::platform::json
