/*
 * Checks how one symbol's state takes in feed events, each test calling apply_update() on a state
 * of its own. A status changes the connection and may write an event line; a quote updates the
 * venue, its counters and the routes. An exchange quote that moves far enough from the venue's
 * reference mid becomes a pending move, and a move in the same direction on another exchange
 * within two seconds turns the pair into a lag sample. Arrays are indexed by venue: Binance 0,
 * Bybit 1, MEXC 2, Gate 3, OKX 4, Jupiter 5.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
using test_support::quote_event;
using test_support::status_event;
using ::testing::DoubleEq;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using Texts = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A quote with no spread, so its mid is exactly `mid`.
model::FeedEvent at_mid(Venue venue, double mid, platform::async::Instant at) {
  return quote_event(venue, mid, mid, at);
}

// `before` is replayed ahead of the status under test. `new_lines` holds just the lines that the
// tested status adds, newest first.
struct StatusCase {
  const char* name;
  std::vector<ConnState> before;
  ConnState next;
  Texts new_lines;
  bool connected_after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

class StatusChange : public ::testing::TestWithParam<StatusCase> {};

// A state begins as Connecting, so the first case is a repeat even though its `before` is empty.
// Going from Connected to Connecting drops the connection time but writes no line.
INSTANTIATE_TEST_SUITE_P(
    Transitions, StatusChange,
    ::testing::Values(
        StatusCase{"connecting_again", {}, ConnState::Connecting, {}, false},
        StatusCase{"connected", {}, ConnState::Connected, {"OKX connected"}, true},
        StatusCase{"connected_repeated", {ConnState::Connected}, ConnState::Connected, {}, true},
        StatusCase{
            "connecting_after_connected", {ConnState::Connected}, ConnState::Connecting, {}, false},
        StatusCase{"dropped",
                   {ConnState::Connected},
                   ConnState::Reconnecting,
                   {"OKX disconnected, reconnecting"},
                   false},
        StatusCase{"reconnected",
                   {ConnState::Connected, ConnState::Reconnecting},
                   ConnState::Connected,
                   {"OKX connected"},
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(StatusChange, WritesItsLineAndKeepsQuoteCountersAndRings) {
  const StatusCase& c = GetParam();
  ManualClock clock;
  SymbolState state = init_symbol_state(test_support::test_settings());
  for (ConnState before : c.before) apply_update(state, status_event(Venue::OKX, before), clock);
  // This quote is taken in while the venue may still be Connecting. It sets the reference mid to
  // 100, which a real change of state must clear and a repeat must keep.
  apply_update(state, quote_event(Venue::OKX, 100, 100, clock.mono_now(), 12.0), clock);
  // Planted by hand in the ring of Bybit and OKX, to show that a status change leaves earlier
  // samples alone.
  state.lag_rings[1][4].push_back(7);
  const VenueState& okx = state.venues[4];
  const std::optional<platform::async::Instant> since_before = okx.connected_since;
  const std::size_t lines_before = state.events.size();
  // Has to be worked out before the update, because `okx` refers to the live state.
  const bool repeat = okx.conn == c.next;
  // Without this second, a connection time wrongly stamped anew on a repeat would look the same as
  // the old one.
  clock.advance(1s);

  apply_update(state, status_event(Venue::OKX, c.next), clock);

  const Texts texts = event_texts(state);
  // New lines go to the front, so cutting `lines_before` entries off the end leaves those of the
  // tested status. For "dropped" there was one line before and there are two after, so the first
  // is compared.
  EXPECT_EQ(Texts(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(lines_before)),
            c.new_lines);
  EXPECT_EQ(okx.conn, c.next);
  EXPECT_EQ(okx.connected_since.has_value(), c.connected_after);
  if (repeat) {
    EXPECT_EQ(okx.connected_since, since_before);
    EXPECT_EQ(okx.ref_mid, 100.0);
  } else {
    if (c.connected_after) {
      EXPECT_EQ(okx.connected_since, clock.mono_now());
    }
    EXPECT_EQ(okx.ref_mid, std::nullopt);
  }
  EXPECT_TRUE(okx.quote.has_value());
  EXPECT_EQ(okx.updates_this_second, 1u);
  EXPECT_THAT(okx.network_ms, ElementsAre(12.0));
  EXPECT_THAT(state.lag_rings[1][4], ElementsAre(7.0));
}

// Times count from the moment the venues quoted 100. They may run backwards between steps, which
// one case uses.
struct Step {
  Venue venue;
  double mid;
  int at_ms;
};

using Rings = std::map<std::pair<int, int>, std::vector<double>>;

// The key of a ring is the lower venue index, then the higher. Pairs left out are expected to be
// empty.
struct LagCase {
  const char* name;
  std::vector<Step> steps;  // after every venue quoted 100 at 0 ms
  Rings rings;
};

void PrintTo(const LagCase& c, std::ostream* os) {
  *os << c.name;
}

class LeadLag : public ::testing::TestWithParam<LagCase> {};

// A sample is the higher venue's move time minus the lower venue's, in ms, so a positive one means
// the lower index led. OKX (4) at 1000 and Binance (0) at 1030 give 1000 - 1030 = -30. In the last
// case 100.04 is only about 1 bp above the quote before it but 4 bps above the reference of 100,
// so Binance moves at 1050 and Bybit's 1100 gives 50.
INSTANTIATE_TEST_SUITE_P(
    Pairing, LeadLag,
    ::testing::Values(
        LagCase{"lower_venue_leads",
                {{Venue::Bybit, 100.05, 1000}, {Venue::Gate, 100.05, 1120}},
                {{{1, 3}, {120}}}},
        LagCase{"higher_venue_leads",
                {{Venue::Gate, 100.05, 1000}, {Venue::Bybit, 100.05, 1120}},
                {{{1, 3}, {-120}}}},
        LagCase{"moves_down_pair_too",
                {{Venue::OKX, 99.9, 1000}, {Venue::Binance, 99.9, 1030}},
                {{{0, 4}, {-30}}}},
        LagCase{"three_venues_in_turn",
                {{Venue::Binance, 100.05, 1000},
                 {Venue::MEXC, 100.05, 1100},
                 {Venue::OKX, 100.05, 1300}},
                {{{0, 2}, {100}}, {{0, 4}, {300}}, {{2, 4}, {200}}}},
        // The leader's second move up falls inside its own pending move: no sample, and the
        // pending move keeps its instant for the venue that follows later.
        LagCase{"leader_moves_again_inside_its_move",
                {{Venue::Binance, 100.05, 1000},
                 {Venue::MEXC, 100.05, 1100},
                 {Venue::Binance, 100.10, 1400},
                 {Venue::Bybit, 100.05, 1500}},
                {{{0, 1}, {500}}, {{0, 2}, {100}}, {{1, 2}, {-400}}}},
        LagCase{"opposite_directions_do_not_pair",
                {{Venue::Binance, 99.9, 1000}, {Venue::Bybit, 100.1, 1100}},
                {}},
        LagCase{"exactly_the_window_apart_pairs",
                {{Venue::Binance, 100.05, 1000}, {Venue::Bybit, 100.05, 3000}},
                {{{0, 1}, {2000}}}},
        LagCase{"follower_out_of_receive_order_saturates_to_zero",
                {{Venue::Binance, 100.05, 1000}, {Venue::Bybit, 100.05, 900}},
                {{{0, 1}, {0}}}},
        // 2.99 bps is no move, so there is nothing for Bybit to follow; the reference stays.
        LagCase{"just_under_the_threshold_is_no_move",
                {{Venue::Binance, 100.0299, 1000}, {Venue::Bybit, 100.05, 1100}},
                {}},
        LagCase{"threshold_counts_from_the_reference_not_the_last_quote",
                {{Venue::Binance, 100.0299, 1000},
                 {Venue::Binance, 100.04, 1050},
                 {Venue::Bybit, 100.05, 1100}},
                {{{0, 1}, {50}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(LeadLag, PairsMovesIntoSignedSamples) {
  const LagCase& c = GetParam();
  ManualClock clock;
  // Connects the venues except the last one, Jupiter, which takes no part in the pairing.
  SymbolState state = connected_state(clock, {model::kVenues.begin(), model::kVenues.end() - 1});
  const platform::async::Instant start = clock.mono_now();
  // The first quote sets each exchange's reference at 100 and is not a move itself.
  for (Venue venue : model::kVenues) apply_update(state, at_mid(venue, 100, start), clock);
  for (const Step& step : c.steps) {
    apply_update(state, at_mid(step.venue, step.mid, start + std::chrono::milliseconds(step.at_ms)),
                 clock);
  }
  // Goes through the full grid, the diagonal and the reversed pairs included, so a sample filed in
  // the wrong place fails too.
  for (int lo = 0; lo < 6; ++lo) {
    for (int hi = 0; hi < 6; ++hi) {
      const auto expected = c.rings.find({lo, hi});
      if (expected == c.rings.end()) {
        EXPECT_THAT(state.lag_rings[lo][hi], IsEmpty()) << lo << "," << hi;
      } else {
        EXPECT_THAT(state.lag_rings[lo][hi], Pointwise(DoubleEq(), expected->second))
            << lo << "," << hi;
      }
    }
  }
}

TEST(LeadLag, PendingMoveAMicrosecondPastTheWindowIsPruned) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::Bybit});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Binance, 100, start), clock);
  apply_update(state, at_mid(Venue::Bybit, 100, start), clock);
  apply_update(state, at_mid(Venue::Binance, 100.05, start + 1s), clock);
  // The gap is 2.000001 s. The case with exactly 2 s still pairs, so the two together fix the edge
  // of the window.
  apply_update(state, at_mid(Venue::Bybit, 100.05, start + 3s + 1us), clock);
  EXPECT_THAT(state.lag_rings[0][1], IsEmpty());
  // Binance's expired move is gone, and Bybit's own move now waits for a follower.
  ASSERT_EQ(state.moves.size(), 1u);
  EXPECT_EQ(state.moves.front().venue, Venue::Bybit);
}

TEST(LeadLag, FirstQuoteAfterAnyStatusChangeOnlySetsTheReference) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Binance, 100, start), clock);
  apply_update(state, status_event(Venue::Binance, ConnState::Reconnecting), clock);
  apply_update(state, status_event(Venue::Binance, ConnState::Connected), clock);
  // Against the old reference of 100 this would be a large move up. The status changes cleared
  // that reference, so 105 becomes the new one and nothing is pending.
  apply_update(state, at_mid(Venue::Binance, 105, start + 1s), clock);
  EXPECT_THAT(state.moves, IsEmpty());
  EXPECT_EQ(state.venues[0].ref_mid, 105.0);
  apply_update(state, at_mid(Venue::Binance, 106, start + 2s), clock);
  ASSERT_EQ(state.moves.size(), 1u);
  EXPECT_TRUE(state.moves.front().up);
  EXPECT_EQ(state.venues[0].ref_mid, 106.0);
}

TEST(LeadLag, FiftyFirstSampleDropsTheOldest) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Binance, Venue::Bybit});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Binance, 100, start), clock);
  apply_update(state, at_mid(Venue::Bybit, 100, start), clock);
  // Rounds 3 s apart, alternating up and down; Bybit follows `round` ms after Binance.
  for (int round = 1; round <= 51; ++round) {
    const double mid = round % 2 == 1 ? 101 : 100;
    // Three seconds is longer than the window, so a round cannot pair with the one before it. The
    // mid changes direction each time, so every round is a move: 101 in round 1, 100 in round 2.
    const platform::async::Instant at = start + std::chrono::seconds(3 * round);
    apply_update(state, at_mid(Venue::Binance, mid, at), clock);
    apply_update(state, at_mid(Venue::Bybit, mid, at + std::chrono::milliseconds(round)), clock);
  }
  const auto& ring = state.lag_rings[0][1];
  ASSERT_EQ(ring.size(), 50u);
  // Round n leaves a sample of n ms. The ring holds 50, so after 51 rounds the sample of 1 is gone
  // and 2 to 51 remain.
  EXPECT_DOUBLE_EQ(ring.front(), 2);
  EXPECT_DOUBLE_EQ(ring.back(), 51);
}

TEST(QuoteApplication, TwoHundredFirstDelayDropsTheOldest) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::OKX});
  // The loop number doubles as the delay, so the ends of the ring tell which entry was dropped.
  for (int i = 1; i <= 201; ++i) {
    apply_update(state, quote_event(Venue::OKX, 100, 100.1, clock.mono_now(), i), clock);
  }
  const VenueState& okx = state.venues[4];
  ASSERT_EQ(okx.network_ms.size(), 200u);
  EXPECT_EQ(okx.network_ms.front(), 2);
  EXPECT_EQ(okx.network_ms.back(), 201);
  // The counter has no such limit and includes the quote whose delay was dropped.
  EXPECT_EQ(okx.updates_this_second, 201u);
}

TEST(QuoteApplication, JupiterQuotesNeverMoveButCountAndRoute) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::Jupiter});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, start), clock);
  apply_update(state, at_mid(Venue::Jupiter, 100, start), clock);
  apply_update(state, at_mid(Venue::Gate, 101, start + 100ms), clock);
  apply_update(state, at_mid(Venue::Jupiter, 101, start + 200ms), clock);
  // Both venues rose by 1 %, but only Gate's rise is pending. Jupiter gets no reference mid, so it
  // can neither lead nor follow.
  ASSERT_EQ(state.moves.size(), 1u);
  EXPECT_EQ(state.moves.front().venue, Venue::Gate);
  EXPECT_EQ(state.venues[5].ref_mid, std::nullopt);
  EXPECT_EQ(state.venues[5].updates_this_second, 2u);
  EXPECT_EQ(state.venues[5].quote->bid, 101);
  // Gate and Jupiter both end at 101 with no spread, so the gross between them is zero.
  EXPECT_DOUBLE_EQ(state.best_gross[3][5], 0.0);
}

struct BadPrice {
  double bid;
  double ask;
};

void PrintTo(const BadPrice& c, std::ostream* os) {
  *os << "bid " << c.bid << " ask " << c.ask;
}

class UnusablePrice : public ::testing::TestWithParam<BadPrice> {};

// Each case has one good side and one bad one, and the bad one appears on either side. NaN
// compares false with everything, so a test such as `bid <= 0` alone would let it through.
INSTANTIATE_TEST_SUITE_P(Mended, UnusablePrice,
                         ::testing::Values(BadPrice{100.2, 0}, BadPrice{0, 100.2},
                                           BadPrice{-100.2, 100.2}, BadPrice{100.2, -0.0},
                                           BadPrice{kNaN, 100.2}, BadPrice{100.2, kNaN},
                                           BadPrice{100.2, kInf}, BadPrice{-kInf, 100.2}));

// Read as a price, an ask of 0 would be a huge gross spread, an opportunity line and a move.
TEST_P(UnusablePrice, QuoteIsNotAppliedAndTheVenueAges) {
  ManualClock clock;
  SymbolState state = connected_state(clock, {Venue::Gate, Venue::OKX});
  const platform::async::Instant start = clock.mono_now();
  apply_update(state, at_mid(Venue::Gate, 100, start), clock);
  apply_update(state, quote_event(Venue::OKX, 100, 100.2, start, 5.0), clock);
  // A full copy of the state, taken after one good quote, against which the bad quote must leave
  // no trace.
  const SymbolState before = state;

  apply_update(state, quote_event(Venue::OKX, GetParam().bid, GetParam().ask, start + 1s, 9.0),
               clock);

  const VenueState& okx = state.venues[4];
  // The earlier quote stays in place, so the venue's age goes on counting from `start`.
  EXPECT_EQ(okx.quote, before.venues[4].quote);
  EXPECT_EQ(okx.updates_this_second, 1u);
  // The delay of 9.0 that came with the bad quote is not recorded either.
  EXPECT_THAT(okx.network_ms, ElementsAre(5.0));
  EXPECT_EQ(okx.ref_mid, before.venues[4].ref_mid);
  EXPECT_EQ(event_texts(state), event_texts(before));
  EXPECT_THAT(state.moves, IsEmpty());
  EXPECT_EQ(state.best_gross, before.best_gross);
  EXPECT_EQ(state.open_edges, before.open_edges);
}

}  // namespace
}  // namespace kelvaro::market
