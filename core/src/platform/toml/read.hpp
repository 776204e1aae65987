#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/error.hpp"
#include "platform/toml/toml.hpp"

// A TOML document read into a record described with BOOST_DESCRIBE_STRUCT, as the JSON reader
// reads JSON: each key of the document's root table names a member; a key that names none, or
// a value of another type, fails the read at the first fault in the order of the text, with
// its place. Members the document does not give keep the value they came with, so the record
// passed in holds the defaults.
//
// Member types: std::string, std::filesystem::path (a string), double (a float, or an integer
// taken as the same number; nan and inf read too), unsigned integers (a TOML integer within
// the type's range) and std::optional of these (the value, when the key is given).
namespace kelvaro::platform::toml {

template <class T>
std::expected<T, TomlFault> read_toml_fields(std::string_view text, T record);
// The same over a document already parsed.
template <class T>
std::expected<T, TomlFault> read_toml_fields(const ::toml::table& table, T record);

// The same, with a fault described for the user as describe_toml_fault words it.
template <class T>
Result<T> read_toml(std::string_view text, T record) {
  std::expected<T, TomlFault> read = read_toml_fields(text, std::move(record));
  if (!read) return fail(describe_toml_fault(read.error(), text));
  return std::move(*read);
}

namespace detail {

using Read = std::optional<TomlFault>;  // a fault, or nothing when the value was stored

Read read_value(const ::toml::node& node, std::string& out);
Read read_value(const ::toml::node& node, std::filesystem::path& out);
Read read_value(const ::toml::node& node, double& out);
// An integer from 0 to `max`.
Read read_unsigned(const ::toml::node& node, std::uint64_t max, std::uint64_t& out);

template <std::unsigned_integral U>
requires(!std::same_as<U, bool>) Read read_value(const ::toml::node& node, U& out) {
  std::uint64_t value = 0;
  if (Read fault = read_unsigned(node, std::numeric_limits<U>::max(), value)) return fault;
  out = static_cast<U>(value);
  return std::nullopt;
}

template <class T>
Read read_value(const ::toml::node& node, std::optional<T>& out) {
  T value{};
  if (Read fault = read_value(node, value)) return fault;
  out = std::move(value);
  return std::nullopt;
}

// "unknown field `k`, expected one of `a`, `b`", at the key.
TomlFault unknown_key(const ::toml::key& key, std::span<const std::string_view> names);

}  // namespace detail

// The keys a document may give for T: the names of its members, in their order.
template <class T>
std::vector<std::string_view> toml_keys() {
  std::vector<std::string_view> names;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { names.emplace_back(member.name); });
  return names;
}

// The key of one member of T.
template <class T, class M>
std::string_view toml_key(M T::*member) {
  std::string_view name;
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto described) {
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(described.pointer)>, M T::*>)
          if (described.pointer == member) name = described.name;
      });
  return name;
}

template <class T>
std::expected<T, TomlFault> read_toml_fields(std::string_view text, T record) {
  std::expected<::toml::table, TomlFault> table = parse_toml(text);
  if (!table) return std::unexpected(std::move(table.error()));
  return read_toml_fields(*table, std::move(record));
}

template <class T>
std::expected<T, TomlFault> read_toml_fields(const ::toml::table& table, T record) {
  for (auto [key, node] : entries_in_text_order(table)) {
    bool named = false;
    detail::Read fault;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) {
          if (named || key->str() != member.name) return;
          named = true;
          fault = detail::read_value(*node, record.*member.pointer);
        });
    if (!named) return std::unexpected(detail::unknown_key(*key, toml_keys<T>()));
    if (fault) return std::unexpected(std::move(*fault));
  }
  return record;
}

}  // namespace kelvaro::platform::toml
