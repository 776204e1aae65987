#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/text.hpp"

// What the strict reader knows when a document does not fit a type, and the
// message it makes of it. The reader keeps its path on the stack while it
// descends; only a failure copies it out.
namespace kelvaro::platform::json::detail {

// A link of the path from the root to the value being read.
struct PathLink final {
  const PathLink* parent = nullptr;
  bool is_member = false;
  std::size_t index = 0;
  std::string_view key;
};

// A value being read and the path that led to it (null at the root).
struct Cursor final {
  simdjson::dom::element value;
  const PathLink* link = nullptr;
};

// A failed read: the message without its place, and the place.
struct Fault final {
  std::string what;
  std::vector<JsonStep> path;
  bool at_key = false;
  // The integer type that met a float: the text tells whether the float was
  // written as an integer beyond 64 bits, which then is the fault.
  std::string_view integer_expected;
};

using Read = std::expected<void, Fault>;

// "invalid type: integer `5`, expected a string"
[[gnu::cold]] Fault type_fault(const Cursor& at, std::string_view expected);
// "invalid value: integer `300`, expected u8"
[[gnu::cold]] Fault range_fault(const Cursor& at, std::string_view expected);
// "invalid type: floating point `1.5`, expected i64", or for an integer beyond
// 64 bits "invalid value: integer `18446744073709551616`, expected i64";
// expected must outlive the fault
[[gnu::cold]] Fault integer_fault(const Cursor& at, std::string_view expected);
// "invalid length 2, expected struct BookTicker with 3 elements"
[[gnu::cold]] Fault length_fault(const Cursor& at, std::size_t length, std::string_view expected);
// "missing field `s`", placed at the object that lacks it
[[gnu::cold]] Fault missing_fault(const Cursor& object, std::string_view field);
// "duplicate field `s`", placed at the key given again
[[gnu::cold]] Fault duplicate_fault(const PathLink& member, std::string_view field);

// The whole message: what, the path as $.data[0].ts, and line and column in
// the text, e.g. "missing field `a` at $.result (line 1 column 42)".
[[gnu::cold]] std::string describe_fault(const Fault& fault, std::string_view text);

}  // namespace kelvaro::platform::json::detail
