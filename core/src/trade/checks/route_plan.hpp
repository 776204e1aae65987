#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

// The route plan of Jupiter's first route layout, read by its Borsh rules. The chain deserializes
// the plan and then the arguments after it, and ignores whatever follows; so the arguments a
// wallet checks are only the ones the chain enforces when the plan is read step by step as the
// program reads it.
namespace kelvaro::trade::checks {

// Why a plan does not read: a step's swap of a variant the table does not know, whose fields and
// so whose end no one can tell (unknown_variant), or else a damaged plan: an Option tag other than
// 0 or 1, or steps that run past the data.
struct UnreadPlan final {
  std::optional<std::uint8_t> unknown_variant;
};

// The bytes a first-layout route plan (a Vec<RoutePlanStep>) takes at the start of data, when it
// reads exactly and leaves at least `trailing` bytes after it (the route's arguments). A step that
// starts where the data has no room for the least step and those bytes is past the plan's end: its
// count runs past the data, and the byte there is no swap variant, known or not.
std::expected<std::size_t, UnreadPlan> route_plan_size(std::span<const std::uint8_t> data,
                                                       std::size_t trailing);

}  // namespace kelvaro::trade::checks
