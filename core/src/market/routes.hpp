#pragma once

#include <optional>
#include <vector>

#include "market/clock.hpp"
#include "market/fixed_list.hpp"
#include "market/symbol_state.hpp"
#include "model/snapshot.hpp"

namespace kelvaro::market {

// Every ordered pair of distinct venues.
inline constexpr std::size_t kMaxRoutes = kVenueCount * (kVenueCount - 1);

using RouteList = FixedList<model::Route, kMaxRoutes>;

// The routes between the fresh venues at `now` in buy-venue, then sell-venue order, with
// `best_gross_bps` equal to `gross_bps`.
RouteList unsorted_routes(const SymbolState& state, platform::Instant now);

// The same, largest gross first; equal gross spreads keep buy-venue, then sell-venue order.
std::vector<model::Route> compute_routes(const SymbolState& state, platform::Instant now);

// The gross spread of the first route of `compute_routes`; absent without routes.
std::optional<double> best_edge(const SymbolState& state, platform::Instant now);

// After every quote: raises the pairs' best gross spreads and writes an opportunity line for
// every pair whose net spread turns positive, in route order.
void update_routes(SymbolState& state, platform::Instant now, const Clock& clock);

}  // namespace kelvaro::market
