#pragma once

#include <deque>
#include <optional>

#include "market/symbol_state.hpp"

namespace kelvaro::market {

// The value at index n / 2 of the sorted values: the middle one for an odd count, the upper of
// the two middle ones for an even count; absent for an empty ring. The ring keeps its order.
std::optional<double> window_median(const std::deque<double>& ring);

// The median mid of the fresh venues, the mean of the two middle mids for an even count;
// absent with fewer than two fresh venues.
std::optional<double> consensus_mid(const SymbolState& state, platform::async::Instant now);

}  // namespace kelvaro::market
