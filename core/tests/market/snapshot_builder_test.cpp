/*
 * Checks how the states of the watched symbols are turned into the snapshot for display: one row
 * per symbol plus the full detail of the selected one. Tests either send quotes through
 * apply_update or write lag samples straight into the state, then read the result from
 * build_snapshot, build_detail or the helpers beneath them. Two kinds of median are in use: the
 * price median averages the two middle mids, while medians over sample rings take the upper one.
 * build_snapshot also changes the states it is given, adding lateness lines and completing rate
 * windows, so the order of calls matters. Venue indices run Binance 0, Bybit 1, MEXC 2, Gate 3,
 * OKX 4, Jupiter 5.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "market/medians.hpp"
#include "market/quote_application.hpp"
#include "market/routes.hpp"
#include "market/snapshot_builder.hpp"
#include "market/symbol_detail.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::ConnState;
using model::PairLag;
using model::Venue;
using test_support::connected_state;
using test_support::ManualClock;
using test_support::quote_event;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Must stay in Venue order, since tests use a position here and the venue's index interchangeably.
const std::vector<Venue> kExchanges = {Venue::Binance, Venue::Bybit, Venue::MEXC, Venue::Gate,
                                       Venue::OKX};

// Equal bid and ask make the venue's mid exactly the number given.
model::FeedEvent at_mid(Venue venue, double mid, platform::async::Instant at) {
  return quote_event(venue, mid, mid, at);
}

// Replaces the ring of one venue pair, with the lower venue index first. A positive sample means
// the lower venue led and the higher one followed; a negative sample means the reverse.
void fill_ring(SymbolState& state, int lo, int hi, std::vector<double> samples) {
  state.lag_rings[lo][hi] = std::deque<double>(samples.begin(), samples.end());
}

TEST(BuildSnapshot, EmptyWatchlistGivesNoRowsAndTheDefaultDetail) {
  ManualClock clock;
  // The header's texts must reach the snapshot even when there is no symbol to build a row from.
  const model::MarketSnapshot snapshot =
      build_snapshot({}, WatchlistHeader{.adding = "PEPE", .message = "Enter a symbol, e.g. BTC"},
                     clock.mono_now(), clock);
  EXPECT_EQ(snapshot, (model::MarketSnapshot{.detail = model::default_detail(),
                                             .adding = "PEPE",
                                             .message = "Enter a symbol, e.g. BTC"}));
}

TEST(BuildSnapshot, RowsInWatchlistOrderAndTheSelectedSymbolsDetail) {
  ManualClock clock;
  std::vector<SymbolState> states;
  states.push_back(connected_state(clock, {Venue::Gate}, "SOL"));
  // BTC is selected but stands second, so the detail has to be found by name and not taken from
  // the first row.
  states.push_back(connected_state(clock, {Venue::Gate, Venue::OKX}, "BTC"));
  states[0].asset.jupiter = model::JupToken{.mint = "So111", .decimals = 9, .name = "Solana"};
  states[0].gate = model::GateListing{model::GateTrading{}};
  const platform::async::Instant now = clock.mono_now();
  apply_update(states[1], at_mid(Venue::Gate, 100, now), clock);
  apply_update(states[1], at_mid(Venue::OKX, 102, now), clock);

  const model::MarketSnapshot snapshot =
      build_snapshot(states, WatchlistHeader{.selected = "BTC"}, now, clock);

  ASSERT_EQ(snapshot.rows.size(), 2u);
  // Although SOL has one connected venue and no quote, listing is 6: venues still connecting count
  // as listing until they prove silent. Quoting is 0, and the mid and edge stay unset.
  EXPECT_EQ(snapshot.rows[0],
            (model::WatchRow{.gate = model::GateBadge{.state = model::GateTrading{},
                                                      .label = "Gate: trading",
                                                      .text = "Gate trades the USDT pair"},
                             .symbol = "SOL",
                             .jupiter = states[0].asset.jupiter,
                             .quoting = 0,
                             .listing = 6}));
  EXPECT_EQ(snapshot.rows[1].symbol, "BTC");
  EXPECT_EQ(snapshot.rows[1].median_mid, 101.0);
  EXPECT_EQ(snapshot.rows[1].quoting, 2u);
  EXPECT_EQ(snapshot.selected, "BTC");
  ASSERT_EQ(snapshot.detail.routes.size(), 2u);
  // The row's edge is the gross figure of the best route, not the net one: 2 on a mean of 101 is
  // 198.02 bps, before the 20 bps of fees.
  EXPECT_EQ(snapshot.rows[1].best_edge_bps, snapshot.detail.routes[0].gross_bps);
  EXPECT_GT(*snapshot.rows[1].best_edge_bps, 0);
  EXPECT_EQ(snapshot.detail.events.front().text,
            "Buy Gate / sell OKX: +198.02 bps (+1.9802 %) "
            "gross, +178.02 bps (+1.7802 %) net");
}

TEST(BuildSnapshot, SelectedSymbolNotWatchedShowsTheDefaultDetail) {
  ManualClock clock;
  std::vector<SymbolState> states;
  states.push_back(connected_state(clock, {Venue::Gate}, "SOL"));
  // The name is matched with its case, so "sol" doesn't find SOL. The header's selection is still
  // passed on unchanged.
  const model::MarketSnapshot snapshot =
      build_snapshot(states, WatchlistHeader{.selected = "sol"}, clock.mono_now(), clock);
  EXPECT_EQ(snapshot.detail, model::default_detail());
  EXPECT_EQ(snapshot.selected, "sol");
}

TEST(BuildSnapshot, StalenessLinesOfTheTickAreInItsEvents) {
  ManualClock clock;
  std::vector<SymbolState> states;
  states.push_back(connected_state(clock, {Venue::OKX}, "BTC"));
  apply_update(states[0], at_mid(Venue::OKX, 100, clock.mono_now()), clock);
  // A quote exactly 5 s old already counts as late. The line must be written before the events are
  // copied into the detail, or it would show up one snapshot later; the size check confirms that
  // both lists agree.
  const model::MarketSnapshot snapshot =
      build_snapshot(states, WatchlistHeader{.selected = "BTC"}, clock.mono_now() + 5s, clock);
  EXPECT_EQ(snapshot.detail.events.front().text, "OKX is late: no quote for 5.0s");
  EXPECT_EQ(snapshot.detail.events.size(), states[0].events.size());
}

TEST(RowSummary, OneFreshVenueHasNoMidNorEdge) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Bybit});
  // A median and a route both need two fresh venues, so a single quote leaves the optional fields
  // empty rather than zero.
  apply_update(state, at_mid(Venue::Bybit, 100, clock.mono_now()), clock);
  const RowSummary summary = row_summary(state, clock.mono_now());
  EXPECT_EQ(summary.median_mid, std::nullopt);
  EXPECT_EQ(summary.best_edge_bps, std::nullopt);
  EXPECT_EQ(summary.quoting, 1u);
  EXPECT_THAT(compute_routes(state, clock.mono_now()), IsEmpty());
}

TEST(RowSummary, SilentVenueIsNotCountedAsListing) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Bybit, Venue::OKX});
  // Both venues connect at the clock's start. Bybit then says nothing for 15 s and becomes silent,
  // while OKX sends its first quote at that very moment and does not. Of six venues five remain,
  // including those that never connected.
  const platform::async::Instant later = clock.mono_now() + 15s;
  apply_update(state, at_mid(Venue::OKX, 100, later), clock);
  EXPECT_EQ(row_summary(state, later).listing, 5u);
  const model::SymbolDetail detail = build_detail(state, later);
  EXPECT_TRUE(detail.venues[1].silent);
  EXPECT_TRUE(detail.venues[1].stale);
  EXPECT_FALSE(detail.venues[4].silent);
}

struct MidCase {
  std::vector<double> mids;  // of fresh exchanges, in Venue order
  std::optional<double> median;
};

void PrintTo(const MidCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.mids);
}

class ConsensusMid : public ::testing::TestWithParam<MidCase> {};

// One mid gives no consensus. For four mids the input is out of order on purpose: sorted 100, 101,
// 103, 110, the middle two average 102.
INSTANTIATE_TEST_SUITE_P(Medians, ConsensusMid,
                         ::testing::Values(MidCase{{100}, std::nullopt}, MidCase{{100, 102}, 101.0},
                                           MidCase{{110, 100, 102}, 102.0},
                                           MidCase{{103, 110, 100, 101}, 102.0},
                                           MidCase{{100, 99, 98, 97, 96}, 98.0}));

TEST_P(ConsensusMid, MiddleMidOrMeanOfTheTwoMiddleOnes) {
  ManualClock clock;
  SymbolState state = connected_state(clock, kExchanges);
  const platform::async::Instant now = clock.mono_now();
  // The mids go to the first venues in order; the rest stay connected without a quote and must not
  // affect the median.
  for (std::size_t i = 0; i < GetParam().mids.size(); ++i) {
    apply_update(state, at_mid(kExchanges[i], GetParam().mids[i], now), clock);
  }
  EXPECT_EQ(consensus_mid(state, now), GetParam().median);
}

TEST(ConsensusMid, CountsOnlyFreshVenuesJupiterIncluded) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::Gate, Venue::Jupiter});
  const platform::async::Instant now = clock.mono_now();
  // Exactly 5 s is the first age that is no longer fresh. Counting this quote as well would move
  // the median from 102 to 104.
  apply_update(state, at_mid(Venue::Binance, 500, now - 5s), clock);  // stale at `now`
  apply_update(state, at_mid(Venue::Gate, 100, now), clock);
  apply_update(state, at_mid(Venue::Jupiter, 104, now), clock);
  // A recent quote isn't enough, the venue must be connected too. Including this one would give
  // 100 instead of 102.
  apply_update(state, at_mid(Venue::OKX, 90, now), clock);  // never connected
  EXPECT_EQ(consensus_mid(state, now), 102.0);
}

TEST(WindowMedian, UpperOfTheTwoMiddleValuesAndRingKeepsItsOrder) {
  // Sorted, the ring is -10, 30, 40, 50, and position 4 / 2 = 2 holds 40, with no averaging. The
  // contents are compared afterwards because selecting in place would shuffle them.
  const std::deque<double> ring = {40, -10, 50, 30};
  EXPECT_EQ(window_median(ring), 40.0);
  EXPECT_THAT(ring, ElementsAre(40, -10, 50, 30));
  EXPECT_EQ(window_median({7}), 7.0);
  EXPECT_EQ(window_median({3, 1, 2}), 2.0);
  EXPECT_EQ(window_median({}), std::nullopt);
}

struct LagCase {
  const char* name;
  std::vector<double> samples;  // ring [1][3]
  // In order: size of the lag in ms, number of samples, leader, follower, and whether the pair has
  // the five samples needed to count.
  PairLag lag;
};

void PrintTo(const LagCase& c, std::ostream* os) {
  *os << c.name;
}

class PairLags : public ::testing::TestWithParam<LagCase> {};

// The sign of the median picks the leader and the size drops it: -50, -40, -30, 10, 20 has the
// median -30, so Gate leads by 30. A median of 0 falls on the side of the higher venue. The first
// four-sample case has a clear lag of 40 yet stays unmarked, as it is one sample short.
INSTANTIATE_TEST_SUITE_P(
    UpperMedian, PairLags,
    ::testing::Values(LagCase{"four_samples_lower_leads",
                              {-10, 30, 40, 50},
                              {40, 4, Venue::Bybit, Venue::Gate, false}},
                      LagCase{"five_samples_higher_leads",
                              {-50, 20, -40, 10, -30},
                              {30, 5, Venue::Gate, Venue::Bybit, true}},
                      LagCase{"zero_median_names_the_higher_venue",
                              {-5, 0, 5},
                              {0, 3, Venue::Gate, Venue::Bybit, false}},
                      LagCase{"one_sample", {-120}, {120, 1, Venue::Gate, Venue::Bybit, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(PairLags, LagIsTheAbsoluteUpperMedianWithItsLeader) {
  SymbolState state = init_symbol_state(test_support::test_settings());
  fill_ring(state, 1, 3, GetParam().samples);
  // Exactly one entry is expected, so pairs with an empty ring must be left out instead of
  // appearing with a lag of zero.
  EXPECT_THAT(pair_lags(pair_stats(state)), ElementsAre(GetParam().lag));
}

TEST(PairLags, LargestLagFirstAndEqualLagsInPairOrder) {
  SymbolState state = init_symbol_state(test_support::test_settings());
  // Filled out of order to test the sorting. The -20 comes first by size despite its sign, with
  // Bybit leading; the two lags of 10 then follow pair order, (0,3) before (2,4).
  fill_ring(state, 2, 4, {10});
  fill_ring(state, 0, 1, {-20});
  fill_ring(state, 0, 3, {10});
  const std::vector<PairLag> lags = pair_lags(pair_stats(state));
  ASSERT_EQ(lags.size(), 3u);
  EXPECT_EQ(lags[0].leader, Venue::Bybit);
  EXPECT_EQ(lags[1].follower, Venue::Gate);
  EXPECT_EQ(lags[2].leader, Venue::MEXC);
  EXPECT_EQ(build_detail(state, platform::async::Instant{}).samples, 3u);
}

TEST(PairLagValues, IgnoresPairsUntilTheyHoldFiveSamples) {
  SymbolState state = init_symbol_state(test_support::test_settings());
  fill_ring(state, 1, 3, {-10, 30, 40, 50});
  EXPECT_THAT(pair_lag_values(pair_stats(state), Venue::Gate), IsEmpty());
  // The fifth sample makes the pair count: the median of -10, 30, 40, 50, 60 is 40. Seen from
  // Gate, the follower, that is +40, and from Bybit, the leader, -40.
  state.lag_rings[1][3].push_back(60);
  EXPECT_THAT(pair_lag_values(pair_stats(state), Venue::Gate), ElementsAre(40));
  EXPECT_THAT(pair_lag_values(pair_stats(state), Venue::Bybit), ElementsAre(-40));
}

TEST(VenueRows, LateIsTheMeanSignedLagAgainstTheOtherVenues) {
  ManualClock clock;
  SymbolState state = connected_state(clock, kExchanges);
  // Bybit is 80 ms behind Binance and 20 ms ahead of OKX, so its mean is (80 - 20) / 2 = 30.
  // Binance and OKX have one counting pair each, giving -80 and 20.
  fill_ring(state, 0, 1, {70, 80, 80, 90, 100});  // Bybit follows Binance by 80 ms
  fill_ring(state, 1, 4, {10, 20, 20, 30, 40});   // Bybit leads OKX by 20 ms
  fill_ring(state, 2, 3, {5, 5, 5, 5});           // too few samples to count
  const model::SymbolDetail detail = build_detail(state, clock.mono_now());
  EXPECT_EQ(detail.venues[0].late_ms, -80.0);
  EXPECT_EQ(detail.venues[1].late_ms, 30.0);
  EXPECT_EQ(detail.venues[2].late_ms, std::nullopt);
  EXPECT_EQ(detail.venues[4].late_ms, 20.0);
  EXPECT_EQ(detail.venues[5].late_ms, std::nullopt);
  // The total is 5 + 5 + 4: the short ring is left out of the means but still adds to the sample
  // count.
  EXPECT_EQ(detail.samples, 14u);
}

TEST(VenueRows, QuoteFieldsMedianDeviationAndRefreshPeriod) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::Gate, Venue::Jupiter});
  // The extra 1.5 ms shows that the period is cut to whole milliseconds, 2001 and not 2002.
  state.settings.jupiter_every = 2s + 1500us;
  const platform::async::Instant now = clock.mono_now();
  apply_update(state, quote_event(Venue::Binance, 99, 101, now - 6s), clock);  // stale
  // The same quote arrives four times with different delays. Sorted 10, 20, 30, 40, the upper
  // median is 30, while the last delay is 20 and the mean 25.
  for (double delay : {40.0, 10.0, 30.0, 20.0}) {
    apply_update(state, quote_event(Venue::Gate, 99, 101, now - 1234567us, delay), clock);
  }
  // A quote received after the instant of the build has a negative age, which must be held at 0
  // because the field is unsigned.
  apply_update(state, quote_event(Venue::Jupiter, 101, 103, now + 1ms), clock);  // early: age 0
  const std::vector<model::VenueRow> rows = build_detail(state, now).venues;
  ASSERT_EQ(rows.size(), 6u);

  // A stale quote keeps its prices, spread and age on display, but loses its deviation from the
  // median.
  EXPECT_EQ(rows[0].bid, 99.0);
  EXPECT_EQ(rows[0].ask, 101.0);
  EXPECT_EQ(rows[0].spread_bps, 200.0);
  EXPECT_EQ(rows[0].age_ms, 6000u);
  EXPECT_TRUE(rows[0].stale);
  EXPECT_EQ(rows[0].vs_median_bps, std::nullopt);

  // 1234.567 ms is cut, not rounded to 1235.
  EXPECT_EQ(rows[3].age_ms, 1234u);
  EXPECT_EQ(rows[3].network_ms, 30.0);
  EXPECT_FALSE(rows[3].stale);
  // The median comes from Gate at 100 and Jupiter at 102, since Binance is stale: 101, which puts
  // Gate about 99 bps below it.
  EXPECT_DOUBLE_EQ(*rows[3].vs_median_bps, (100.0 - 101.0) / 101.0 * 10000);
  EXPECT_EQ(rows[3].fee_bps, 10.0);
  EXPECT_EQ(rows[3].refresh_ms, std::nullopt);

  EXPECT_EQ(rows[5].age_ms, 0u);
  EXPECT_EQ(rows[5].refresh_ms, 2001u);
  EXPECT_EQ(rows[5].fee_bps, 0.0);
  EXPECT_EQ(rows[5].network_ms, std::nullopt);

  // A venue without a quote counts as stale, and its price fields stay unset. The fee comes
  // through regardless, as it doesn't depend on quotes.
  EXPECT_EQ(
      rows[1],
      (model::VenueRow{
          .fee_bps = 10, .stale = true, .conn = ConnState::Connecting, .venue = Venue::Bybit}));
}

TEST(VenueRows, JupiterRowCarriesItsRefreshPeriodWithoutAnyQuote) {
  SymbolState state = init_symbol_state(test_support::test_settings());
  const model::SymbolDetail detail = build_detail(state, platform::async::Instant{});
  // The period is read from the settings, so it is there before any quote arrives.
  EXPECT_EQ(detail.venues[5].refresh_ms, 1000u);
  EXPECT_EQ(detail.venues[5].late_ms, std::nullopt);
}

TEST(VenueRows, RateIsTheLastCompletedWindowsCount) {
  ManualClock clock;
  std::vector<SymbolState> states;
  states.push_back(connected_state(clock, {Venue::MEXC}, "BTC"));
  // Taken before the quotes so that both fall between two snapshots one second apart. The second
  // snapshot completes that window and reports its count of 2.
  build_snapshot(states, {}, clock.mono_now(), clock);
  apply_update(states[0], at_mid(Venue::MEXC, 100, clock.mono_now()), clock);
  apply_update(states[0], at_mid(Venue::MEXC, 100, clock.mono_now()), clock);
  const model::MarketSnapshot snapshot =
      build_snapshot(states, WatchlistHeader{.selected = "BTC"}, clock.mono_now() + 1s, clock);
  EXPECT_EQ(snapshot.detail.venues[2].rate, 2u);
}

TEST(BuildDetail, RoutesCarryTheBestGrossSeen) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  const platform::async::Instant now = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, now), clock);
  apply_update(state, at_mid(Venue::OKX, 101, now), clock);
  // The gap narrows from about 99.50 to 49.88 bps, so current and best differ and a mix-up of the
  // two would show.
  apply_update(state, at_mid(Venue::OKX, 100.5, now), clock);
  const model::SymbolDetail detail = build_detail(state, now);
  ASSERT_EQ(detail.routes.size(), 2u);
  EXPECT_EQ(detail.routes[0].buy, Venue::Gate);
  EXPECT_LT(detail.routes[0].gross_bps, detail.routes[0].best_gross_bps);
  EXPECT_EQ(detail.routes[0].best_gross_bps, state.best_gross[3][4]);
}

}  // namespace
}  // namespace kelvaro::market
