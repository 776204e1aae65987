#pragma once

#include "market/clock.hpp"
#include "market/symbol_state.hpp"
#include "model/feed_event.hpp"

namespace kelvaro::market {

// Applies one feed event to one symbol: a status change of the venue's feed, or a quote,
// which also feeds the lead-lag measurement and ends in a route update.
void apply_update(SymbolState& state, const model::FeedEvent& event, const Clock& clock);

}  // namespace kelvaro::market
