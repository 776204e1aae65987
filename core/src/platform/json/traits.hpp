#pragma once

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <array>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// How records are described for the JSON reader and writer.
//
// A record is an aggregate whose members are named once with Boost.Describe,
// in the namespace of the record:
//
//   struct BookTicker {
//     std::string s;
//     std::string b;
//     std::string a;
//     static constexpr bool json_array_form = true;  // optional marker, below
//     bool operator==(const BookTicker&) const = default;
//   };
//   BOOST_DESCRIBE_STRUCT(BookTicker, (), (s, b, a))
//
// A class template describes itself inside its body instead:
// `BOOST_DESCRIBE_CLASS(Reply, (), (result, id), (), ())`.
//
// Each member's JSON key is its name, exactly; messages call the record
// "struct BookTicker" after its own name. Two optional static markers change
// how the record is read:
// - `static constexpr bool json_array_form = true;` lets the record also be
//   read from a JSON array that holds exactly its members' values in
//   declaration order, optional members included.
// - `static constexpr std::array json_default_if_missing{std::string_view("b"), ...};`
//   names members that keep their default value when their key is missing;
//   a null there still fails (a list that may be left out but not be null).
namespace kelvaro::platform::json {

// A value read as T where it fits T. Where it does not, it is Unfit and the rest of the document
// still reads: for replies whose parts are judged one by one, each with its own fault, rather than
// voided as a whole by one part of the wrong kind.
struct Unfit final {
  bool operator==(const Unfit&) const = default;
};
template <class T>
using Lenient = std::expected<T, Unfit>;

template <class T>
concept DescribedRecord = boost::describe::has_describe_members<T>::value;

template <class T>
concept JsonArrayForm = DescribedRecord<T> && requires {
  requires T::json_array_form;
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
concept Optional = IsOptional<T>::value;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// Maps from text keys: std::map, std::unordered_map, nlohmann::ordered_map
// (document order) and the like.
template <class T>
concept StringMap = std::same_as<typename T::key_type, std::string> &&
    requires(T map, std::string key, typename T::mapped_type value) {
  map[std::move(key)] = std::move(value);
};

// The name of an integer type as messages give it: i8 to i64, u8 to u64.
template <Integer T>
constexpr std::string_view integer_name() {
  constexpr std::array<std::string_view, 4> signed_names{"i8", "i16", "i32", "i64"};
  constexpr std::array<std::string_view, 4> unsigned_names{"u8", "u16", "u32", "u64"};
  constexpr std::size_t slot = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  return std::is_signed_v<T> ? signed_names[slot] : unsigned_names[slot];
}

// The record's own name without its namespaces, as messages give it.
template <class T>
constexpr std::string_view record_name() {
  const std::string_view function = __PRETTY_FUNCTION__;
  const std::size_t start = function.find("T = ") + 4;
  const std::string_view full = function.substr(start, function.find_first_of(";]", start) - start);
  const std::size_t scope = full.substr(0, full.find('<')).rfind("::");
  return scope == std::string_view::npos ? full : full.substr(scope + 2);
}

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public |
                                                         boost::describe::mod_inherited>;

template <class T>
inline constexpr std::size_t member_count = boost::mp11::mp_size<Members<T>>::value;

template <class T>
inline constexpr std::array<std::string_view, member_count<T>> member_names = [] {
  std::array<std::string_view, member_count<T>> names{};
  std::size_t index = 0;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) { names[index++] = member.name; });
  return names;
}();

template <class T, class Member>
using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*Member::pointer)>;

}  // namespace detail
}  // namespace kelvaro::platform::json
