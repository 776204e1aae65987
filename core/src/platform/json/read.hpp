#pragma once

#include <fmt/format.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/json/fault.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/traits.hpp"

// The strict JSON reader: one whole document into a value of a C++ type.
//
// Readable types: bool; integers (a JSON integer within the type's range, no
// fraction, no exponent); double (any JSON number, an integer beyond 64 bits
// as the nearest double); std::string;
// std::string_view (a view into the parser's document, valid until its next
// parse); std::optional (null or, as a record member, missing reads as
// absent); Lenient (Unfit where the value does not fit); std::vector; std::array (exactly its
// length); maps from std::string keys, sorted, hashed or in document order (a repeated key: the
// later member counts); nlohmann::json
// (any value, a generic copy); simdjson::dom::element (any value, valid until
// the parser's next parse); and records described as json_traits.hpp shows.
//
// A record reads from an object: keys exact and case-sensitive, keys it does
// not name skipped whatever their value, a named key given twice, a missing
// required member or a member of another type fails. Only white space may
// follow the document's value.
namespace kelvaro::platform::json {

// Reads the whole text as one value of T, with the parser's buffers.
template <class T>
Result<T> read_json(JsonParser& parser, std::string_view text);

namespace detail {

using ElementType = simdjson::dom::element_type;

inline Read fault(Fault&& fault) {
  return std::unexpected(std::move(fault));
}

// The array or object of an element of that type, held by value: a range-for
// over get_array().value_unsafe() would iterate a destroyed temporary.
inline simdjson::dom::array array_of(simdjson::dom::element value) {
  return value.get_array().value_unsafe();
}
inline simdjson::dom::object object_of(simdjson::dom::element value) {
  return value.get_object().value_unsafe();
}

inline Read read_into(const Cursor& at, bool& out);
template <Integer T>
Read read_into(const Cursor& at, T& out);
inline Read read_into(const Cursor& at, double& out);
inline Read read_into(const Cursor& at, std::string& out);
inline Read read_into(const Cursor& at, std::string_view& out);
inline Read read_into(const Cursor& at, simdjson::dom::element& out);
inline Read read_into(const Cursor& at, nlohmann::json& out);
template <class T>
Read read_into(const Cursor& at, std::optional<T>& out);
template <class T>
Read read_into(const Cursor& at, Lenient<T>& out);
template <class T, class Allocator>
Read read_into(const Cursor& at, std::vector<T, Allocator>& out);
template <class T, std::size_t N>
Read read_into(const Cursor& at, std::array<T, N>& out);
template <StringMap T>
Read read_into(const Cursor& at, T& out);
template <DescribedRecord T>
Read read_into(const Cursor& at, T& out);

inline Read read_into(const Cursor& at, bool& out) {
  if (at.value.type() != ElementType::BOOL) return fault(type_fault(at, "a boolean"));
  out = at.value.get_bool().value_unsafe();
  return {};
}

template <Integer T, class Wide>
Read store_integer(const Cursor& at, Wide value, T& out) {
  if (!std::in_range<T>(value)) return fault(range_fault(at, integer_name<T>()));
  out = static_cast<T>(value);
  return {};
}

template <Integer T>
Read read_into(const Cursor& at, T& out) {
  switch (at.value.type()) {
    case ElementType::INT64:
      return store_integer(at, at.value.get_int64().value_unsafe(), out);
    case ElementType::UINT64:
      return store_integer(at, at.value.get_uint64().value_unsafe(), out);
    default:
      return fault(integer_fault(at, integer_name<T>()));
  }
}

inline Read read_into(const Cursor& at, double& out) {
  switch (at.value.type()) {
    case ElementType::INT64:
      out = static_cast<double>(at.value.get_int64().value_unsafe());
      return {};
    case ElementType::UINT64:
      out = static_cast<double>(at.value.get_uint64().value_unsafe());
      return {};
    case ElementType::DOUBLE:
      out = at.value.get_double().value_unsafe();
      return {};
    default:
      return fault(type_fault(at, "f64"));
  }
}

inline Read read_into(const Cursor& at, std::string_view& out) {
  if (at.value.type() != ElementType::STRING) return fault(type_fault(at, "a string"));
  out = at.value.get_string().value_unsafe();
  return {};
}

inline Read read_into(const Cursor& at, std::string& out) {
  std::string_view view;
  if (auto done = read_into(at, view); !done) return done;
  out.assign(view);
  return {};
}

inline Read read_into(const Cursor& at, simdjson::dom::element& out) {
  out = at.value;
  return {};
}

// A generic copy of any value; a repeated key keeps its later value.
nlohmann::json generic_value(simdjson::dom::element value);

inline Read read_into(const Cursor& at, nlohmann::json& out) {
  out = generic_value(at.value);
  return {};
}

template <class T>
Read read_into(const Cursor& at, std::optional<T>& out) {
  if (at.value.type() == ElementType::NULL_VALUE) {
    out.reset();
    return {};
  }
  return read_into(at, out.emplace());
}

template <class T>
Read read_into(const Cursor& at, Lenient<T>& out) {
  T value{};
  if (read_into(at, value)) {
    out = std::move(value);
  } else {
    out = std::unexpected(Unfit{});
  }
  return {};
}

// Calls read(element cursor, index) for each element of an array, in order.
template <class ReadElement>
Read each_element(const Cursor& at, ReadElement&& read) {
  std::size_t index = 0;
  for (simdjson::dom::element element : array_of(at.value)) {
    const PathLink link{at.link, false, index, {}};
    if (auto done = read(Cursor{element, &link}, index); !done) return done;
    ++index;
  }
  return {};
}

// Calls read(key, value, index) for each member of an object, in order. The
// callee makes the path link, so members it skips cost no link.
template <class ReadMember>
Read each_member(const Cursor& at, ReadMember&& read) {
  const simdjson::dom::object object = object_of(at.value);
  std::size_t index = 0;
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (auto done = read(member.key(), member.value(), index); !done) return done;
    ++index;
  }
  return {};
}

template <class T, class Allocator>
Read read_into(const Cursor& at, std::vector<T, Allocator>& out) {
  if (at.value.type() != ElementType::ARRAY) return fault(type_fault(at, "a sequence"));
  out.clear();
  out.reserve(array_of(at.value).size());
  return each_element(at, [&](const Cursor& element, std::size_t) {
    return read_into(element, out.emplace_back());
  });
}

template <class T, std::size_t N>
Read read_into(const Cursor& at, std::array<T, N>& out) {
  if (at.value.type() != ElementType::ARRAY)
    return fault(type_fault(at, fmt::format("an array of length {}", N)));
  const std::size_t length = array_of(at.value).size();
  if (length != N) return fault(length_fault(at, length, fmt::format("an array of length {}", N)));
  return each_element(
      at, [&](const Cursor& element, std::size_t index) { return read_into(element, out[index]); });
}

template <StringMap T>
Read read_into(const Cursor& at, T& out) {
  if (at.value.type() != ElementType::OBJECT) return fault(type_fault(at, "a map"));
  out.clear();
  return each_member(at,
                     [&](std::string_view key, simdjson::dom::element value, std::size_t index) {
                       const PathLink link{at.link, true, index, key};
                       typename T::mapped_type entry{};
                       if (auto done = read_into(Cursor{value, &link}, entry); !done) return done;
                       out[std::string(key)] = std::move(entry);
                       return Read{};
                     });
}

// Whether a record member may be left out: optional, or named by the
// record's json_default_if_missing.
template <class T, class Member>
constexpr bool may_be_missing() {
  if constexpr (Optional<MemberType<T, Member>>) {
    return true;
  } else if constexpr (requires { T::json_default_if_missing; }) {
    for (std::string_view name : T::json_default_if_missing)
      if (name == Member::name) return true;
    return false;
  } else {
    return false;
  }
}

template <class T>
constexpr bool defaults_name_members() {
  if constexpr (requires { T::json_default_if_missing; }) {
    for (std::string_view name : T::json_default_if_missing) {
      bool found = false;
      for (std::string_view member : member_names<T>) found = found || member == name;
      if (!found) return false;
    }
  }
  return true;
}

// One bit per member that must be present, in declaration order.
template <class T>
inline constexpr std::uint64_t required_members = [] {
  std::uint64_t mask = 0;
  std::size_t index = 0;
  boost::mp11::mp_for_each<Members<T>>([&](auto member) {
    if (!may_be_missing<T, decltype(member)>()) mask |= std::uint64_t{1} << index;
    ++index;
  });
  return mask;
}();

// The index of the member named key, or member_count when none is. Unrolled
// over the members so each comparison has a constant length.
template <class T>
std::size_t member_index(std::string_view key) {
  std::size_t found = member_count<T>;
  boost::mp11::mp_for_each<boost::mp11::mp_iota_c<member_count<T>>>([&](auto index) {
    constexpr std::string_view name = member_names<T>[index];
    if (key.size() == name.size() &&
        std::char_traits<char>::compare(key.data(), name.data(), name.size()) == 0)
      found = index;
  });
  return found;
}

template <class T>
Read read_member(std::size_t index, const Cursor& at, T& out) {
  return boost::mp11::mp_with_index<member_count<T>>(index, [&](auto member_index) {
    using Member = boost::mp11::mp_at_c<Members<T>, member_index>;
    return read_into(at, out.*Member::pointer);
  });
}

template <class T>
Read read_record_object(const Cursor& at, T& out) {
  std::uint64_t seen = 0;
  auto read = [&](std::string_view key, simdjson::dom::element value, std::size_t ordinal) {
    const std::size_t index = member_index<T>(key);
    if (index == member_count<T>) return Read{};
    const PathLink link{at.link, true, ordinal, key};
    const std::uint64_t bit = std::uint64_t{1} << index;
    if ((seen & bit) != 0) return fault(duplicate_fault(link, key));
    seen |= bit;
    return read_member(index, Cursor{value, &link}, out);
  };
  if (auto done = each_member(at, read); !done) return done;
  if (const std::uint64_t missing = required_members<T> & ~seen; missing != 0)
    return fault(missing_fault(at, member_names<T>[std::countr_zero(missing)]));
  return {};
}

template <class T>
Read read_record_array(const Cursor& at, T& out) {
  const std::size_t length = array_of(at.value).size();
  if (length != member_count<T>)
    return fault(length_fault(
        at, length, fmt::format("struct {} with {} elements", record_name<T>(), member_count<T>)));
  return each_element(at, [&](const Cursor& element, std::size_t index) {
    return read_member(index, element, out);
  });
}

template <DescribedRecord T>
Read read_into(const Cursor& at, T& out) {
  static_assert(member_count<T> > 0 && member_count<T> <= 64,
                "a JSON record has from 1 to 64 members");
  static_assert(defaults_name_members<T>(), "json_default_if_missing names an unknown member");
  if (at.value.type() == ElementType::OBJECT) return read_record_object(at, out);
  if constexpr (JsonArrayForm<T>) {
    if (at.value.type() == ElementType::ARRAY) return read_record_array(at, out);
  }
  return fault(type_fault(at, fmt::format("struct {}", record_name<T>())));
}

}  // namespace detail

template <class T>
Result<T> read_json(JsonParser& parser, std::string_view text) {
  auto root = parser.parse(text);
  if (!root) return std::unexpected(std::move(root.error()));
  T value{};
  if (auto done = detail::read_into(detail::Cursor{*root}, value); !done) [[unlikely]]
    return fail(detail::describe_fault(done.error(), text));
  return value;
}

}  // namespace kelvaro::platform::json
