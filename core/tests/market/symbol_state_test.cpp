/*
 * Checks the state a symbol starts with before any quote has arrived: venues connecting and
 * without data, no open edge for any pair of venues, and the given settings taken over unchanged.
 */
#include <gtest/gtest.h>

#include <limits>

#include "market/symbol_state.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

TEST(InitSymbolState, StartsEmptyConnectingAndWithoutAnyBestGross) {
  const model::EngineSettings settings = test_support::test_settings();
  const SymbolState state = init_symbol_state(settings);
  for (const VenueState& venue : state.venues) {
    EXPECT_EQ(venue.quote, std::nullopt);
    EXPECT_EQ(venue.ref_mid, std::nullopt);
    EXPECT_EQ(venue.connected_since, std::nullopt);
    EXPECT_TRUE(venue.network_ms.empty());
    EXPECT_EQ(venue.updates_this_second + venue.updates_last_second, 0u);
    EXPECT_FALSE(venue.stale);
    EXPECT_EQ(venue.conn, model::ConnState::Connecting);
  }
  for (std::size_t buy = 0; buy < kVenueCount; ++buy) {
    // The loops include buy == sell, so the cells that pair a venue with itself must be
    // initialised too.
    for (std::size_t sell = 0; sell < kVenueCount; ++sell) {
      EXPECT_TRUE(state.lag_rings[buy][sell].empty());
      // Minus infinity stands for no value yet: any finite gross is greater, even a negative one,
      // which a start at 0 would not allow.
      EXPECT_EQ(state.best_gross[buy][sell], -std::numeric_limits<double>::infinity());
      EXPECT_FALSE(state.open_edges[buy][sell]);
    }
  }
  EXPECT_TRUE(state.moves.empty());
  EXPECT_TRUE(state.events.empty());
  EXPECT_EQ(state.settings, settings);
  EXPECT_EQ(state.rate_window_start, std::nullopt);
  EXPECT_EQ(state.gate, std::nullopt);
}

}  // namespace
}  // namespace kelvaro::market
