/*
 * Looks up a venue's display name by its enum number, so labels must keep Venue order.
 */
#include "model/venue.hpp"

namespace kelvaro::model {

std::string_view venue_label(Venue venue) {
  static constexpr std::array<std::string_view, kVenueCount> kLabels = {
      "Binance", "Bybit", "MEXC", "Gate", "OKX", "Jupiter"};
  return kLabels[venue_index(venue)];
}

}  // namespace kelvaro::model
