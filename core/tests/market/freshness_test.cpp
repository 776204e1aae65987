/*
 * Checks how quotes are judged by time: fresh or late, whether a connected venue has been silent
 * from the start, and how many updates came in the last full second. Quotes and connection changes
 * enter through apply_update. check_staleness plays the periodic tick, which compares them with
 * the given time, writes a line when a venue turns late or recovers, and rolls the counters. A
 * ManualClock lets the tests stop exactly on a limit, and since events are kept newest first,
 * front() is the latest line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "market/freshness.hpp"
#include "market/quote_application.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::ConnState;
using model::Venue;
using test_support::connected_state;
using test_support::event_texts;
using test_support::ManualClock;
using test_support::mid_quote;
using test_support::status_event;
using Texts = std::vector<std::string>;

struct FreshAtAge {
  Venue venue;
  // Set for exchanges too, to show that it does not move their limit: Binance with 4 s here is
  // still stale at 5 s.
  Duration jupiter_every;
  Duration age;
  bool fresh;
};

class FreshnessBoundary : public ::testing::TestWithParam<FreshAtAge> {};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FreshAtAge. Without it a failure would print the struct's raw bytes.
void PrintTo(const FreshAtAge& c, std::ostream* os) {
  *os << model::venue_label(c.venue) << " every " << c.jupiter_every.count() << " ns, age "
      << c.age.count() << " ns";
}

// GoogleTest wants unique names of letters, digits and underscores. Counting in nanoseconds keeps
// the cases that differ by 1 ns apart.
std::string case_name(const ::testing::TestParamInfo<FreshAtAge>& info) {
  return std::string(model::venue_label(info.param.venue)) + "_every_" +
         std::to_string(info.param.jupiter_every.count()) + "ns_age_" +
         std::to_string(info.param.age.count()) + "ns";
}

// Limits: 5 s for exchanges; max(5 s, 2.5 x the Jupiter period) for Jupiter.
INSTANTIATE_TEST_SUITE_P(
    Limits, FreshnessBoundary,
    ::testing::Values(
        FreshAtAge{Venue::OKX, 1s, 4999ms, true}, FreshAtAge{Venue::OKX, 1s, 5000ms, false},
        FreshAtAge{Venue::Binance, 4s, 5000ms, false}, FreshAtAge{Venue::Jupiter, 1s, 4999ms, true},
        FreshAtAge{Venue::Jupiter, 1s, 5000ms, false}, FreshAtAge{Venue::Jupiter, 4s, 9999ms, true},
        FreshAtAge{Venue::Jupiter, 4s, 10000ms, false},
        // (3 s + 3 ns) x 5 / 2 truncates to 7.5 s + 7 ns.
        FreshAtAge{Venue::Jupiter, 3s + 3ns, 7500ms + 7ns, false},
        FreshAtAge{Venue::Jupiter, 3s + 3ns, 7500ms + 6ns, true}),
    case_name);

// Jupiter at 4 s gets 4 x 2.5 = 10 s, while at 1 s the product of 2.5 s is below the floor and the
// limit is 5 s. An age equal to the limit is already stale.
TEST_P(FreshnessBoundary, QuoteIsFreshStrictlyBelowItsLimit) {
  const FreshAtAge c = GetParam();
  ManualClock clock;
  SymbolState state = connected_state(clock, {c.venue});
  state.settings.jupiter_every = c.jupiter_every;
  apply_update(state, mid_quote(c.venue, 100, clock.mono_now()), clock);
  EXPECT_EQ(is_fresh(state, c.venue, clock.mono_now() + c.age), c.fresh);
}

TEST(Freshness, NeedsConnectionAndQuoteAndKeepsVenueOrder) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Jupiter, Venue::Bybit, Venue::MEXC});
  const platform::async::Instant now = clock.mono_now();
  EXPECT_FALSE(is_fresh(state, Venue::Bybit, now));  // connected, no quote
  apply_update(state, mid_quote(Venue::Jupiter, 101, now), clock);
  apply_update(state, mid_quote(Venue::Bybit, 100, now), clock);
  apply_update(state, mid_quote(Venue::Gate, 102, now), clock);  // quoted, never connected
  const FreshQuotes fresh = fresh_quotes(state, now);
  ASSERT_EQ(fresh.size(), 2u);
  // Jupiter was connected and quoted first, yet Bybit leads, so the order does not come from
  // arrival.
  EXPECT_EQ(fresh[0].venue, Venue::Bybit);
  EXPECT_EQ(fresh[1].venue, Venue::Jupiter);
}

TEST(Staleness, OneLateLineWhenALimitIsCrossedAndOneWhenQuotingAgain) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::OKX, Venue::Jupiter});
  // Puts Jupiter's limit at 10 s against 5 s for OKX, so the two cross at different ticks.
  state.settings.jupiter_every = 4s;
  apply_update(state, mid_quote(Venue::OKX, 100, clock.mono_now()), clock);
  apply_update(state, mid_quote(Venue::Jupiter, 100, clock.mono_now()), clock);
  // Drops the lines written while connecting, so the comparisons below see just the ticks' lines.
  state.events.clear();

  check_staleness(state, clock.mono_now(), clock);
  EXPECT_TRUE(state.events.empty());
  clock.advance(5s);
  check_staleness(state, clock.mono_now(), clock);
  // At 5.05 s OKX is still late, but the crossing has been reported and the tick adds nothing.
  clock.advance(50ms);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(event_texts(state), Texts{"OKX is late: no quote for 5.0s"});
  clock.advance(5s);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(event_texts(state).front(), "Jupiter is late: no quote for 10.0s");

  apply_update(state, mid_quote(Venue::OKX, 100, clock.mono_now()), clock);
  // Two ticks after the new quote, and still one line. Jupiter stays late without a repeat.
  check_staleness(state, clock.mono_now(), clock);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(event_texts(state), (Texts{"OKX quoting again", "Jupiter is late: no quote for 10.0s",
                                       "OKX is late: no quote for 5.0s"}));
  EXPECT_EQ(state.events.front().kind, model::LogKind::Stale);
}

TEST(Staleness, DisconnectedVenueGoesLateAtOnceAndQuotesAgainAfterReconnecting) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate});
  apply_update(state, mid_quote(Venue::Gate, 100, clock.mono_now()), clock);
  check_staleness(state, clock.mono_now(), clock);
  clock.advance(100ms);
  apply_update(state, status_event(Venue::Gate, ConnState::Reconnecting), clock);
  check_staleness(state, clock.mono_now(), clock);
  // The text names the venue's limit, not the measured age: the quote is 100 ms old here, and
  // losing the connection alone made it late.
  EXPECT_EQ(event_texts(state).front(), "Gate is late: no quote for 5.0s");

  clock.advance(6s);
  apply_update(state, status_event(Venue::Gate, ConnState::Connected), clock);
  // Reconnecting is not enough to recover. The stored quote is 6.1 s old by now, so the venue
  // stays late until a new one arrives.
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(event_texts(state).front(), "Gate connected");
  apply_update(state, mid_quote(Venue::Gate, 100, clock.mono_now()), clock);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(event_texts(state),
            (Texts{"Gate quoting again", "Gate connected", "Gate is late: no quote for 5.0s",
                   "Gate disconnected, reconnecting", "Gate connected"}));
}

TEST(Staleness, VenueThatNeverQuotedWritesNoLine) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::MEXC});
  state.events.clear();
  // 150 s pass in all. Turning late needs an earlier quote to have been fresh; a venue without one
  // falls under is_silent instead.
  for (int tick = 0; tick < 5; ++tick) {
    clock.advance(30s);
    check_staleness(state, clock.mono_now(), clock);
  }
  EXPECT_TRUE(state.events.empty());
}

TEST(Silence, ConnectedWithoutQuoteFromFifteenSecondsUntilTheFirstQuote) {
  ManualClock clock;
  const platform::async::Instant connected = clock.mono_now();
  SymbolState state = connected_state(clock, {Venue::Bybit});
  // The limit is inclusive: 1 ns before 15 s is not yet silent, 15 s is.
  EXPECT_FALSE(is_silent(state, Venue::Bybit, connected + 15s - 1ns));
  EXPECT_TRUE(is_silent(state, Venue::Bybit, connected + 15s));
  EXPECT_FALSE(is_silent(state, Venue::OKX, connected + 60s));  // never connected
  apply_update(state, mid_quote(Venue::Bybit, 100, connected + 20s), clock);
  // A single quote ends silence for good on this connection, however old it grows. From then on
  // its age is a matter of lateness.
  EXPECT_FALSE(is_silent(state, Venue::Bybit, connected + 600s));
}

TEST(Silence, ReconnectingVenueIsNeverSilent) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Bybit});
  apply_update(state, status_event(Venue::Bybit, ConnState::Reconnecting), clock);
  EXPECT_FALSE(is_silent(state, Venue::Bybit, clock.mono_now() + 60s));
}

TEST(UpdateCounts, LastSecondStaysZeroUntilTheFirstWindowCompletes) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance});
  // A reference, so the checks below read the live counters and not a copy from before the ticks.
  const VenueState& binance = state.venues[0];
  check_staleness(state, clock.mono_now(), clock);  // the first tick opens the window
  for (int i = 0; i < 3; ++i) {
    apply_update(state, mid_quote(Venue::Binance, 100, clock.mono_now()), clock);
  }
  // At 950 ms the window is still open, so the three updates stay in the running count and the
  // finished count stays 0.
  clock.advance(950ms);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(binance.updates_last_second, 0u);
  EXPECT_EQ(binance.updates_this_second, 3u);
  // Completes exactly 1 s: the 3 moves to the finished count and the running one restarts at 0.
  clock.advance(50ms);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(binance.updates_last_second, 3u);
  EXPECT_EQ(binance.updates_this_second, 0u);
  // A second without updates must overwrite the 3 with 0, or a quiet venue would keep showing its
  // old rate.
  clock.advance(1s);
  check_staleness(state, clock.mono_now(), clock);
  EXPECT_EQ(binance.updates_last_second, 0u);
}

}  // namespace
}  // namespace kelvaro::market
