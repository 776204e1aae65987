/*
 * Finds the reference symbol among the watched ones and turns its exchange quotes into bids and
 * asks with an expiry instant.
 */
#include "market/sol_reference.hpp"

#include <algorithm>

#include "market/freshness.hpp"

namespace kelvaro::market {

model::SolReference sol_reference(std::span<const SymbolState> symbols) {
  model::SolReference reference;
  const auto sol = std::ranges::find_if(
      symbols, [](const SymbolState& state) { return state.name == model::kReferenceSymbol; });
  if (sol == symbols.end()) return reference;
  for (std::size_t exchange = 0; exchange < model::kExchangeCount; ++exchange) {
    // One index serves both tables, so the exchanges must come first in `kVenues`, in venue index
    // order.
    const model::Venue venue = model::kVenues[exchange];
    const VenueState& state = sol->venues[exchange];
    // Age is not tested here: an expired quote is still handed out, with a `fresh_until` already
    // past.
    if (state.conn != model::ConnState::Connected || !state.quote) continue;
    // The same test as is_fresh: now - received below the limit is now before this instant.
    reference.exchanges[exchange] =
        model::ExchangeQuote{.bid = state.quote->bid,
                             .ask = state.quote->ask,
                             .fresh_until = state.quote->received + staleness_limit(*sol, venue)};
  }
  return reference;
}

}  // namespace kelvaro::market
