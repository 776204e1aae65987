#pragma once

#include <string>

#include "model/gate_listing.hpp"

namespace kelvaro::gate_listing {

// The short badge for a Gate listing state, shown in the watchlist and in the engine's
// listing lines: "not on Gate", "Gate: opens 07 Mar 14:30" and so on.
std::string gate_status_label(const model::GateListing& state);

// The full sentence for a Gate listing state, e.g. "Gate added the USDT pair, buying opens
// 2025-03-07 14:30".
std::string gate_status_text(const model::GateListing& state);

// The state with both texts, as the snapshot carries it.
model::GateBadge gate_badge(const model::GateListing& state);

}  // namespace kelvaro::gate_listing
