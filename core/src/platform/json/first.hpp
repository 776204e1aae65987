#pragma once

#include <cstddef>
#include <optional>

#include "platform/json/read.hpp"

namespace kelvaro::platform::json {

// A JSON array of which only the first element is used, as exchange messages list price
// levels or entries best first. Every element must still read as T, so a malformed later
// element fails the read like any other; but only the first is kept, so unlike a std::vector
// the read allocates nothing, which matters on a feed's per-frame path.
template <class T>
struct FirstOf {
  std::optional<T> first{};  // absent for an empty array

  bool operator==(const FirstOf&) const = default;
};

namespace detail {

template <class T>
Read read_into(const Cursor& at, FirstOf<T>& out) {
  if (at.value.type() != ElementType::ARRAY) return fault(type_fault(at, "a sequence"));
  out.first.reset();
  T later{};
  return each_element(at, [&](const Cursor& element, std::size_t index) {
    if (index == 0) return read_into(element, out.first.emplace());
    return read_into(element, later);
  });
}

}  // namespace detail
}  // namespace kelvaro::platform::json
