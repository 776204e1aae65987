#pragma once

#include <optional>
#include <vector>

#include "market/symbol_state.hpp"
#include "model/snapshot.hpp"
#include "platform/async/clock.hpp"

namespace kelvaro::market {

// The routes between the fresh venues at `now` (every ordered pair, at most 30), largest gross
// first; equal gross spreads keep buy-venue, then sell-venue order. `best_gross_bps` equals
// `gross_bps`.
std::vector<model::Route> compute_routes(const SymbolState& state, platform::async::Instant now);

// The gross spread of the first route of `compute_routes`; absent without routes.
std::optional<double> best_edge(const SymbolState& state, platform::async::Instant now);

// After every quote: raises the pairs' best gross spreads and writes an opportunity line for
// every pair whose net spread turns positive, in route order.
void update_routes(SymbolState& state, platform::async::Instant now,
                   const platform::async::Clock& clock);

}  // namespace kelvaro::market
