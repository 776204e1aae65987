/*
 * Builds the market state that stands before any engine tick, with one default card per venue.
 */
#include "model/snapshot.hpp"

namespace kelvaro::model {

SymbolDetail default_detail() {
  SymbolDetail detail;
  for (Venue venue : kVenues) detail.venues.push_back(VenueRow{.venue = venue});
  return detail;
}

MarketSnapshot initial_market_snapshot() {
  return MarketSnapshot{.detail = default_detail()};
}

}  // namespace kelvaro::model
