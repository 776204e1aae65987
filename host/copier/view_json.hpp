#pragma once

#include <simdjson.h>
#include <boost/describe/enum.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/gate_listing.hpp"

// The JSON the host pushes into the page, written straight into one text: a
// described record as an object of its members in order, an enumeration as
// its number, a variant as an object whose "kind" is the alternative's number
// beside the alternative's own members, an optional as null when absent.
// JSON has no NaN or infinities, so those are written as {"$float":"NaN"},
// {"$float":"inf"} and {"$float":"-inf"}; -0 is written as -0. Texts that are
// not valid UTF-8 get U+FFFD in place of each bad sequence. The page tags its
// numbers the same way in its commands, and read_view_float reads them back.
namespace kelvaro::app {

void write_view_json(std::string& out, bool value);
// A Gate listing state beside its badge as "label" and its sentence as "text":
// the engines own those texts, and the page shows them as they come.
void write_view_json(std::string& out, const model::GateBadge& value);
void write_view_json(std::string& out, double value);
void write_view_json(std::string& out, std::string_view value);
void write_view_json_integer(std::string& out, long long value);
void write_view_json_integer(std::string& out, unsigned long long value);

// A number of the page's: a JSON number, or one of the tagged forms above of
// NaN and the infinities; nothing for any other value.
std::optional<double> read_view_float(simdjson::dom::element value);

template <class T>
void write_view_json(std::string& out, const T& value);

namespace view_json_detail {

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

template <class T>
concept TextLike = requires(const T& text) {
  { text.view() } -> std::convertible_to<std::string_view>;
};

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct IsList<std::deque<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct IsList<std::array<T, N>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

// Writes the members of a described record, each preceded by a comma when
// `comma` is set or a member came before it.
template <Described T>
void write_members(std::string& out, const T& record, bool comma) {
  using Members = boost::describe::describe_members<T, boost::describe::mod_any_access>;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    if (comma) out += ',';
    comma = true;
    out += '"';
    out += member.name;
    out += "\":";
    write_view_json(out, record.*member.pointer);
  });
}

// Writes "kind" and the alternative's members, without the braces around them.
template <class Variant>
void write_variant_members(std::string& out, const Variant& value) {
  out += "\"kind\":";
  write_view_json_integer(out, static_cast<unsigned long long>(value.index()));
  std::visit(
      [&](const auto& alternative) {
        using Alternative = std::remove_cvref_t<decltype(alternative)>;
        if constexpr (Described<Alternative>) {
          write_members(out, alternative, true);
        } else {
          out += ",\"value\":";
          write_view_json(out, alternative);
        }
      },
      value);
}

template <class Variant>
void write_variant(std::string& out, const Variant& value) {
  out += '{';
  write_variant_members(out, value);
  out += '}';
}

}  // namespace view_json_detail

template <class T>
void write_view_json(std::string& out, const T& value) {
  using namespace view_json_detail;
  if constexpr (std::is_enum_v<T>) {
    write_view_json_integer(out, static_cast<long long>(value));
  } else if constexpr (std::signed_integral<T> && Integer<T>) {
    write_view_json_integer(out, static_cast<long long>(value));
  } else if constexpr (Integer<T>) {
    write_view_json_integer(out, static_cast<unsigned long long>(value));
  } else if constexpr (std::floating_point<T>) {
    write_view_json(out, static_cast<double>(value));
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    write_view_json(out, std::string_view(value));
  } else if constexpr (TextLike<T>) {
    write_view_json(out, std::string_view(value.view()));
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      write_view_json(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (IsList<T>::value) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ',';
      first = false;
      write_view_json(out, element);
    }
    out += ']';
  } else if constexpr (IsVariant<T>::value) {
    write_variant(out, value);
  } else {
    static_assert(Described<T>, "write_view_json: describe the record with BOOST_DESCRIBE_STRUCT");
    out += '{';
    write_members(out, value, false);
    out += '}';
  }
}

// What changed from `before` to `after`, for a page that holds `before`. A
// described record is written as {"$partial":1, ...} with only the members
// that differ (by the records' equality), each written the same way; the page
// keeps the members left out. Anything else is written whole.
template <class T>
void write_view_json_changes(std::string& out, const T& before, const T& after) {
  using namespace view_json_detail;
  if constexpr (Described<T>) {
    out += "{\"$partial\":1";
    using Members = boost::describe::describe_members<T, boost::describe::mod_any_access>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      const auto& was = before.*member.pointer;
      const auto& now = after.*member.pointer;
      if (was == now) return;
      out += ",\"";
      out += member.name;
      out += "\":";
      write_view_json_changes(out, was, now);
    });
    out += '}';
  } else {
    write_view_json(out, after);
  }
}

// The value as one JSON text.
template <class T>
std::string to_view_json(const T& value) {
  std::string out;
  write_view_json(out, value);
  return out;
}

}  // namespace kelvaro::app
