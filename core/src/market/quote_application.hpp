#pragma once

#include "market/symbol_state.hpp"
#include "model/feed_event.hpp"
#include "platform/async/clock.hpp"

namespace kelvaro::market {

// A status change of one venue's feed: its connection state, with an event line when it
// connects or is lost.
void apply_status(SymbolState& state, const model::FeedStatus& status,
                  const platform::async::Clock& clock);

// A quote of one venue, which also feeds the lead-lag measurement and ends in a route update;
// a quote without a usable bid and ask is left out.
void apply_quote(SymbolState& state, const model::VenueQuote& quote,
                 const platform::async::Clock& clock);

// Either of the two, as the event says.
void apply_update(SymbolState& state, const model::FeedEvent& event,
                  const platform::async::Clock& clock);

}  // namespace kelvaro::market
