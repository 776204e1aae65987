/*
 * Feeds hand-made quotes into a symbol's state and checks which buy/sell pairs come out, in what
 * order, and which log lines they cause. Quotes enter through apply_update, which also raises
 * best_gross and appends events; compute_routes then derives the current routes from the same
 * state at a given instant. A venue takes part while its latest quote is younger than 5 s, judged
 * at the instant passed in with the quote and not at the test clock. Indices into best_gross are
 * buy venue first, then sell venue, with Gate at 3 and OKX at 4.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "market/quote_application.hpp"
#include "market/routes.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::LogKind;
using model::Route;
using model::Venue;
using test_support::connected_state;
using test_support::event_texts;
using test_support::ManualClock;
using test_support::quote_event;
using ::testing::IsEmpty;
using Texts = std::vector<std::string>;

// The value a pair's best gross holds before it has been computed once. Any real spread beats it,
// so even a losing direction such as -12 bps is recorded.
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Bid and ask are equal, so the gross spread between two such quotes depends on the mids alone and
// both directions differ just in sign.
model::FeedEvent at_mid(Venue venue, double mid, platform::async::Instant at) {
  return quote_event(venue, mid, mid, at);
}

// A price against 100 whose gross spread is `bps` exactly enough for two decimals.
double price_for_gross(double bps) {
  // Gross is the price gap over the mean of the two mids. With p = 100(1+r)/(1-r), the gap is
  // 200r/(1-r) and the mean 100/(1-r), which leaves 2r. For 50 bps, r is 0.0025 and p about
  // 100.501, where a plain 100.5 would give slightly less than 50.
  const double r = bps / 10000.0 / 2.0;
  return 100.0 * (1 + r) / (1 - r);
}

// Keeps the order of the routes, so one comparison checks both the set of pairs and their sorting.
std::vector<std::pair<Venue, Venue>> pairs_of(const std::vector<Route>& routes) {
  std::vector<std::pair<Venue, Venue>> pairs;
  for (const Route& route : routes) pairs.emplace_back(route.buy, route.sell);
  return pairs;
}

TEST(Routes, FewerThanTwoFreshVenuesGiveNoRouteAndTouchNothing) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  // Clearing after the setup leaves just the lines that the quotes below write.
  state.events.clear();
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, start), clock);
  apply_update(state, at_mid(Venue::OKX, price_for_gross(50), start + 6s), clock);  // Gate stale
  // At this instant Gate's quote is 6 s old and OKX's is new, so one fresh venue remains and there
  // is nothing to pair it with.
  EXPECT_THAT(compute_routes(state, start + 6s), IsEmpty());
  EXPECT_EQ(state.best_gross[3][4], kMinusInf);
  EXPECT_EQ(state.best_gross[4][3], kMinusInf);
  EXPECT_THAT(state.events, IsEmpty());
}

TEST(Routes, TwoFreshVenuesGiveOneRoutePerDirection) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Bybit, Venue::MEXC});
  const platform::async::Instant now = clock.mono_now();
  // Crossed books: Bybit's bid is above MEXC's ask.
  apply_update(state, quote_event(Venue::Bybit, 101.0, 101.1, now), clock);
  // Buying on MEXC at 100.1 and selling on Bybit at 101.0 gains 0.9 on a mean mid of 100.55, about
  // 89.51 bps. Fees of 5 for MEXC and 10 for Bybit leave 74.51. The reverse direction buys at
  // 101.1 and sells at 100.0, about -109.4 bps, and is still listed, after the better one.
  apply_update(state, quote_event(Venue::MEXC, 100.0, 100.1, now), clock);
  const std::vector<Route> routes = compute_routes(state, now);
  ASSERT_EQ(routes.size(), 2u);
  const double gross = (101.0 - 100.1) / ((101.05 + 100.05) * 0.5) * 10000;
  EXPECT_DOUBLE_EQ(routes[0].gross_bps, gross);
  EXPECT_DOUBLE_EQ(routes[0].net_bps, gross - 5 - 10);
  EXPECT_EQ(routes[0].best_gross_bps, routes[0].gross_bps);
  EXPECT_EQ(routes[0].buy, Venue::MEXC);
  EXPECT_EQ(routes[0].sell, Venue::Bybit);
  EXPECT_LT(routes[1].gross_bps, 0);
  EXPECT_EQ(routes[1].buy, Venue::Bybit);
}

TEST(Routes, EqualGrossKeepsBuyThenSellVenueOrder) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::MEXC, Venue::Jupiter});
  const platform::async::Instant now = clock.mono_now();
  // Quotes go in against venue order, so the expected order can't come from arrival. With all mids
  // at 100 every gross is 0 and the tie-break alone decides.
  for (Venue venue : {Venue::Jupiter, Venue::MEXC, Venue::Binance}) {
    apply_update(state, at_mid(venue, 100, now), clock);
  }
  EXPECT_EQ(pairs_of(compute_routes(state, now)),
            (std::vector<std::pair<Venue, Venue>>{{Venue::Binance, Venue::MEXC},
                                                  {Venue::Binance, Venue::Jupiter},
                                                  {Venue::MEXC, Venue::Binance},
                                                  {Venue::MEXC, Venue::Jupiter},
                                                  {Venue::Jupiter, Venue::Binance},
                                                  {Venue::Jupiter, Venue::MEXC}}));
}

TEST(Routes, OpportunityLineNamesBothVenuesWithSignedBpsAndPercent) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  state.events.clear();
  const platform::async::Instant now = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, now), clock);
  // The input has four decimals to exercise rounding: 32.3456 bps prints as 32.35, and as a
  // percentage 0.323456 prints as 0.3235. The two 10 bps fees take 20 off, giving 12.3456 net.
  apply_update(state, at_mid(Venue::OKX, price_for_gross(32.3456), now), clock);
  EXPECT_EQ(event_texts(state),
            Texts{"Buy Gate / sell OKX: +32.35 bps (+0.3235 %) gross, +12.35 bps (+0.1235 %) net"});
  EXPECT_EQ(state.events.front().kind, LogKind::Opp);
}

// Quotes wait in the queue for the engine's next look: the line carries the time the quote
// arrived, not the time it was applied.
TEST(Routes, OpportunityLineIsStampedWithTheQuotesArrival) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  state.events.clear();
  const platform::async::Instant arrived = clock.mono_now();
  const platform::async::WallClock::time_point arrived_wall = clock.wall_now();
  // Moves the clock on before the quotes are applied, so arrival and application differ by 40 ms.
  // The quotes carry the earlier monotonic instant, and the stamp has to be the wall time
  // belonging to it.
  clock.advance(40ms);
  apply_update(state, at_mid(Venue::Gate, 100, arrived), clock);
  apply_update(state, at_mid(Venue::OKX, price_for_gross(32.3456), arrived), clock);
  ASSERT_EQ(state.events.size(), 1u);
  EXPECT_EQ(state.events.front().time, model::local_time_stamp(arrived_wall));
  EXPECT_NE(state.events.front().time, model::local_time_stamp(clock.wall_now()));
}

TEST(Routes, JupiterTakesPartWithoutTakerFee) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::MEXC, Venue::Jupiter});
  state.events.clear();
  const platform::async::Instant now = clock.mono_now();
  apply_update(state, at_mid(Venue::MEXC, 100, now), clock);
  // With 6 bps gross, MEXC's fee of 5 is the whole cost and 1 bps is left. Any fee of 1 bps or
  // more on Jupiter would keep the pair from being profitable and no line would appear.
  apply_update(state, at_mid(Venue::Jupiter, price_for_gross(6), now), clock);
  EXPECT_EQ(
      event_texts(state),
      Texts{"Buy MEXC / sell Jupiter: +6.00 bps (+0.0600 %) gross, +1.00 bps (+0.0100 %) net"});
}

TEST(Routes, PairsOpeningOnOneQuoteWriteTheirLinesInRouteOrder) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::Bybit, Venue::OKX});
  state.events.clear();
  const platform::async::Instant now = clock.mono_now();
  apply_update(state, at_mid(Venue::Binance, 100, now), clock);
  apply_update(state, at_mid(Venue::Bybit, 99.9, now), clock);
  // This quote opens two pairs at once: 0.6 on a mean of 100.3 is 59.82 bps, and 0.7 on 100.25 is
  // 69.83. The lines follow venue order, Binance before Bybit, although the second gap is larger.
  // Bybit against Binance is about 10 bps and writes nothing.
  apply_update(state, at_mid(Venue::OKX, 100.6, now), clock);
  const Texts texts = event_texts(state);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(texts[0].starts_with("Buy Binance / sell OKX: +59.82 bps")) << texts[0];
  EXPECT_TRUE(texts[1].starts_with("Buy Bybit / sell OKX: +69.83 bps")) << texts[1];
}

// One quote with equal bid and ask. Times count from the start of the test, not from the previous
// step.
struct Step {
  Venue venue;
  double gross_bps;  // the venue's mid as a spread against 100
  int at_ms;
};

struct OpeningCase {
  // Also becomes the suffix of the generated test's name, so it must be unique in the suite and
  // consist of letters, digits and underscores.
  const char* name;
  std::vector<Step> steps;  // after Gate quoted 100 at 0 ms; fees make 20 bps the break-even
  std::size_t lines;
};

void PrintTo(const OpeningCase& c, std::ostream* os) {
  *os << c.name;
}

class Openings : public ::testing::TestWithParam<OpeningCase> {};

// A line is written when a pair goes from not profitable to profitable, not for each profitable
// quote. Dropping out through staleness doesn't count as closing: at 6000 ms Gate is too old, at
// 6010 it returns with the pair still at 41 bps, and no second line is due. A fresh quote below 20
// bps, such as 15, does close it, so the next 41 writes again.
INSTANTIATE_TEST_SUITE_P(
    OnePerOpening, Openings,
    ::testing::Values(
        OpeningCase{"profitable_twice_in_a_row", {{Venue::OKX, 41, 0}, {Venue::OKX, 45, 10}}, 1},
        OpeningCase{"opens_closes_opens",
                    {{Venue::OKX, 41, 0}, {Venue::OKX, 10, 10}, {Venue::OKX, 41, 20}},
                    2},
        // Gate's quote ages past 5 s, so the pair leaves the routes while open and keeps its flag.
        OpeningCase{"back_from_stale_still_open",
                    {{Venue::OKX, 41, 0},
                     {Venue::OKX, 41, 6000},
                     {Venue::Gate, 0, 6010},
                     {Venue::OKX, 41, 6020}},
                    1},
        OpeningCase{"back_from_stale_then_closes_and_reopens",
                    {{Venue::OKX, 41, 0},
                     {Venue::OKX, 41, 6000},
                     {Venue::Gate, 0, 6010},
                     {Venue::OKX, 15, 6020},
                     {Venue::OKX, 41, 6030}},
                    2},
        OpeningCase{"never_above_the_fees", {{Venue::OKX, 19, 0}, {Venue::OKX, 10, 10}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Openings, OneLinePerClosedToOpenTransition) {
  const OpeningCase& c = GetParam();
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  state.events.clear();
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, start), clock);
  // The clock stands still here; time passes through the instants in the quotes.
  for (const Step& step : c.steps) {
    apply_update(state,
                 at_mid(step.venue, price_for_gross(step.gross_bps),
                        start + std::chrono::milliseconds(step.at_ms)),
                 clock);
  }
  EXPECT_EQ(state.events.size(), c.lines) << ::testing::PrintToString(event_texts(state));
}

TEST(Routes, BestGrossOnlyGrowsAndOnlyWhileBothAreFresh) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, start), clock);
  // One quote makes no pair, so the initial value must still be there.
  EXPECT_EQ(state.best_gross[3][4], kMinusInf);
  apply_update(state, at_mid(Venue::OKX, price_for_gross(12), start + 10ms), clock);
  const double first = state.best_gross[3][4];
  EXPECT_NEAR(first, 12, 1e-9);
  EXPECT_NEAR(state.best_gross[4][3], -12, 1e-9);
  // The narrower gap of 4 bps leaves the buy-Gate direction at its earlier 12, compared exactly
  // because it must not be rewritten. The opposite direction improves from -12 to -4, so the same
  // quote raises that one.
  apply_update(state, at_mid(Venue::OKX, price_for_gross(4), start + 20ms), clock);
  EXPECT_EQ(state.best_gross[3][4], first);
  EXPECT_NEAR(state.best_gross[4][3], -4, 1e-9);
}

}  // namespace
}  // namespace kelvaro::market
