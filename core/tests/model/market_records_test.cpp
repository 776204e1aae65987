/*
 * Checks the fixed tables and starting values of the market model: venue numbering and labels,
 * text equality, startup settings and the first snapshot. The order of kVenues ties several of
 * them together, since the labels and the default detail cards must follow it.
 */
#include <gtest/gtest.h>

#include <boost/describe.hpp>

#include <string>
#include <vector>

#include "model/engine_settings.hpp"
#include "model/shared_text.hpp"
#include "model/snapshot.hpp"
#include "model/venue.hpp"

namespace kelvaro::model {
namespace {

using namespace std::chrono_literals;

TEST(Venue, NumbersLabelsAndDescribedNamesAgree) {
  const std::vector<std::string> labels = {"Binance", "Bybit", "MEXC", "Gate", "OKX", "Jupiter"};
  std::vector<std::string> described;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<Venue>>(
      [&](auto e) { described.emplace_back(e.name); });
  // The enumerator names double as the display labels, so renaming an enumerator alone fails here.
  ASSERT_EQ(described, labels);
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    EXPECT_EQ(venue_index(kVenues[i]), i);
    EXPECT_EQ(venue_label(kVenues[i]), labels[i]);
  }
}

TEST(SharedText, EqualByCharactersNotByOwner) {
  const SharedText made("BTC");
  const SharedText copy = made;
  EXPECT_EQ(made, copy);
  // This operand is built separately, while `copy` comes from `made`; both must compare equal, so
  // equality cannot rest on shared storage.
  EXPECT_EQ(made, SharedText("BTC"));
  EXPECT_EQ(made, std::string("BTC"));
  EXPECT_FALSE(made == std::string("btc"));
  EXPECT_EQ(SharedText().str(), "");
}

TEST(EngineSettings, StartupValues) {
  // The 6s passed in must come back as jupiter_every.
  const EngineSettings settings = startup_engine_settings(6s);
  EXPECT_EQ(settings.fee_bps, (std::array<double, 6>{10, 10, 5, 10, 10, 0}));
  EXPECT_EQ(settings.move_bps, 3.0);
  EXPECT_EQ(settings.lag_window, 50u);
  EXPECT_EQ(settings.stale_after, 5s);
  EXPECT_EQ(settings.jupiter_every, 6s);
  EXPECT_EQ(settings.move_window, 2s);
}

TEST(DefaultDetail, SixEmptyStaleCardsInVenueOrder) {
  const SymbolDetail detail = default_detail();
  ASSERT_EQ(detail.venues.size(), kVenueCount);
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    // Fields left out of the initializer take their defaults, so this equality also pins prices
    // and timings to their default values, none of which can be NaN.
    EXPECT_EQ(detail.venues[i], (VenueRow{.fee_bps = 0,
                                          .rate = 0,
                                          .stale = true,
                                          .silent = false,
                                          .conn = ConnState::Connecting,
                                          .venue = kVenues[i]}));
  }
  EXPECT_TRUE(detail.routes.empty());
  EXPECT_TRUE(detail.lags.empty());
  EXPECT_TRUE(detail.events.empty());
  EXPECT_EQ(detail.samples, 0u);
  // Only detail is named, so rows, selection and message must be at their defaults too.
  EXPECT_EQ(initial_market_snapshot(), (MarketSnapshot{.detail = default_detail()}));
}

// The copier compares snapshots field by field; NaN must count as a change.
TEST(MarketSnapshot, NaNIsUnequalToItself) {
  MarketSnapshot a = initial_market_snapshot();
  // One NaN is enough: vector equality compares the rows, and NaN never equals NaN. A shortcut
  // that treats the same object as equal would break this.
  a.rows.push_back(WatchRow{.median_mid = std::numeric_limits<double>::quiet_NaN(), .symbol = "X"});
  EXPECT_NE(a, a);
}

}  // namespace
}  // namespace kelvaro::model
