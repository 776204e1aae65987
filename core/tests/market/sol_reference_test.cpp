/*
 * Checks how the exchanges' SOL quotes are picked out of the watched symbols for use as a
 * reference price. sol_reference looks for the symbol named SOL and fills one slot per exchange,
 * leaving a slot empty unless that exchange is connected and has a quote. It takes no current
 * time: every entry carries the instant its freshness ends, for the reader to compare against.
 * Jupiter's quote never supplies an entry.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "market/freshness.hpp"
#include "market/quote_application.hpp"
#include "market/sol_reference.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::ConnState;
using model::Venue;
using test_support::connected_state;
using test_support::ManualClock;
using test_support::quote_event;
using test_support::status_event;

constexpr auto kExchanges = {Venue::Binance, Venue::Bybit, Venue::MEXC, Venue::Gate, Venue::OKX};

// SOL with every venue connected, each exchange quoting 149 / 151 and Jupiter 150 / 152, all
// at `received`.
SymbolState quoted_sol(ManualClock& clock, platform::async::Instant received) {
  // Venues are connected before they quote. Jupiter's prices differ from the exchanges' so that
  // they would be noticed in an entry.
  SymbolState sol = connected_state(
      clock, std::vector<Venue>(model::kVenues.begin(), model::kVenues.end()), "SOL");
  for (Venue venue : kExchanges) apply_update(sol, quote_event(venue, 149, 151, received), clock);
  apply_update(sol, quote_event(Venue::Jupiter, 150, 152, received), clock);
  return sol;
}

TEST(SolReference, EachConnectedExchangeGivesItsQuoteUntilItGoesStale) {
  ManualClock clock;
  const platform::async::Instant received = clock.mono_now();
  std::vector<SymbolState> symbols;
  // BTC goes first, so SOL has to be found by name and not by position.
  symbols.push_back(connected_state(clock, {Venue::Binance}, "BTC"));
  symbols.push_back(quoted_sol(clock, received));
  const model::SolReference reference = sol_reference(symbols);
  for (Venue venue : kExchanges) {
    const auto& entry = reference.exchanges[model::venue_index(venue)];
    ASSERT_TRUE(entry) << model::venue_label(venue);
    EXPECT_EQ(entry->bid, 149.0);
    EXPECT_EQ(entry->ask, 151.0);
    EXPECT_EQ(entry->fresh_until, received + 5s);
  }
  // Fresh exactly as the engine judges its own quote, however old it is by now.
  for (const auto age : {4999ms, 5000ms, 6000ms}) {
    const platform::async::Instant now = received + age;
    EXPECT_EQ(now < reference.exchanges[0]->fresh_until, is_fresh(symbols[1], Venue::Binance, now));
  }
}

TEST(SolReference, NothingFromAnExchangeThatIsNotConnectedOrNeverQuotedSol) {
  ManualClock clock;
  SymbolState sol = quoted_sol(clock, clock.mono_now());
  // The status changes come after the quotes, so Bybit and Gate fail on their connection alone.
  // OKX is the opposite case, connected with its quote removed.
  apply_update(sol, status_event(Venue::Bybit, ConnState::Reconnecting), clock);
  apply_update(sol, status_event(Venue::Gate, ConnState::Connecting), clock);
  sol.venues[model::venue_index(Venue::OKX)].quote.reset();
  const model::SolReference reference = sol_reference(std::vector{sol});
  EXPECT_TRUE(reference.exchanges[model::venue_index(Venue::Binance)]);
  EXPECT_FALSE(reference.exchanges[model::venue_index(Venue::Bybit)]);
  EXPECT_TRUE(reference.exchanges[model::venue_index(Venue::MEXC)]);
  EXPECT_FALSE(reference.exchanges[model::venue_index(Venue::Gate)]);
  EXPECT_FALSE(reference.exchanges[model::venue_index(Venue::OKX)]);
}

TEST(SolReference, JupiterAloneOrSolUnwatchedGivesNothing) {
  ManualClock clock;
  SymbolState sol = connected_state(clock, {Venue::Binance, Venue::Jupiter}, "SOL");
  // Binance is connected but has not quoted, so Jupiter's quote is the sole price present, and it
  // must not be used.
  apply_update(sol, quote_event(Venue::Jupiter, 150, 152, clock.mono_now()), clock);
  SymbolState btc = quoted_sol(clock, clock.mono_now());
  // Has full SOL quotes under another name, which shows that the name alone decides.
  btc.name = model::SharedText("BTC");
  EXPECT_EQ(sol_reference(std::vector{sol}), model::SolReference{});
  EXPECT_EQ(sol_reference(std::vector{btc}), model::SolReference{});
  EXPECT_EQ(sol_reference({}), model::SolReference{});
}

}  // namespace
}  // namespace kelvaro::market
