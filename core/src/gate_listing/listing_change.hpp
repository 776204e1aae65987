#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "model/gate_listing.hpp"

// What a Gate listing check's answer means for the user: how often a symbol is checked, and
// the event line that a new state earns.
namespace kelvaro::gate_listing {

// How often the symbols that Gate does not trade yet are checked again.
inline constexpr std::chrono::seconds kGateCheckPeriod{60};

// The event line for a newly reported state: the first state known (unless it is trading)
// names the checks that follow, a change names the state before it; an unchanged state, or a
// first one of trading, earns none.
std::optional<std::string> listing_change_line(std::string_view symbol,
                                               const std::optional<model::GateListing>& known,
                                               const model::GateListing& reported);

}  // namespace kelvaro::gate_listing
