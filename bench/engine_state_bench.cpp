// Per-quote cost of applying a feed event to a symbol's state and per-tick cost of building the
// market snapshot, each beside a baseline that does only the irreducible copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "market/quote_application.hpp"
#include "market/snapshot_builder.hpp"
#include "support/market/market_fixture.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::Venue;

constexpr std::size_t kQuoteCycle = 4096;

// Every venue connected at `at`, set directly so that set-up writes no log lines.
SymbolState quoting_state(const std::string& symbol, platform::async::Instant at) {
  SymbolState state = init_symbol_state(test_support::test_settings());
  for (VenueState& venue : state.venues) {
    venue.conn = model::ConnState::Connected;
    venue.connected_since = at;
  }
  state.asset = model::Asset{.symbol = symbol};
  state.name = model::SharedText(symbol);
  return state;
}

// Six venues quote in turn around a mid that swings 20 bps either way over the cycle (so the
// cycle wraps without a jump): each venue within 0.5 bp of the round's mid and 1 bp either side
// of its own, so moves and lag samples occur but no pair ever clears its fees (5 bps or more).
std::vector<model::FeedEvent> six_venue_quotes() {
  constexpr double kRounds = double(kQuoteCycle) / double(model::kVenueCount);
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> noise(-0.5e-4, 0.5e-4);
  std::vector<model::FeedEvent> events;
  for (std::size_t i = 0; i < kQuoteCycle; ++i) {
    const Venue venue = model::kVenues[i % model::kVenueCount];
    const double round = double(i / model::kVenueCount);
    const double mid = 100 * (1 + 20e-4 * std::sin(2 * M_PI * round / kRounds));
    const double venue_mid = mid * (1 + noise(random));
    const std::optional<double> delay =
        venue == Venue::Binance || venue == Venue::Jupiter ? std::nullopt : std::optional(12.5);
    events.push_back(test_support::quote_event(
        venue, venue_mid * (1 - 1e-4), venue_mid * (1 + 1e-4), platform::async::Instant{}, delay));
  }
  return events;
}

void BM_StoreQuoteBaseline(benchmark::State& bench) {
  test_support::ManualClock clock;
  SymbolState state = quoting_state("BTC", clock.mono_now());
  std::vector<model::FeedEvent> events = six_venue_quotes();
  platform::async::Instant at = clock.mono_now();
  std::size_t i = 0;
  for (auto _ : bench) {
    model::VenueQuote& quote = std::get<model::FeedQuote>(events[i]).quote;
    quote.received = at;
    state.venues[model::venue_index(quote.venue)].quote = quote;
    benchmark::DoNotOptimize(state.venues);
    at += 200us;
    i = (i + 1) % kQuoteCycle;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_StoreQuoteBaseline);

void BM_ApplyUpdateSixVenues(benchmark::State& bench) {
  test_support::ManualClock clock;
  SymbolState state = quoting_state("BTC", clock.mono_now());
  std::vector<model::FeedEvent> events = six_venue_quotes();
  platform::async::Instant at = clock.mono_now();
  std::size_t i = 0;
  for (auto _ : bench) {
    std::get<model::FeedQuote>(events[i]).quote.received = at;
    apply_update(state, events[i], clock);
    benchmark::DoNotOptimize(state.best_gross);
    at += 200us;
    i = (i + 1) % kQuoteCycle;
  }
  bench.SetItemsProcessed(bench.iterations());
  bench.counters["samples"] = static_cast<double>(state.lag_rings[0][1].size());
  bench.counters["lines"] = static_cast<double>(state.events.size());
}
BENCHMARK(BM_ApplyUpdateSixVenues);

// Symbols quoted by all six venues with full event logs, delay rings and lag rings.
std::vector<SymbolState> watched_symbols(std::size_t count,
                                         const test_support::ManualClock& clock) {
  const std::vector<model::FeedEvent> quotes = six_venue_quotes();
  std::vector<SymbolState> states;
  for (std::size_t s = 0; s < count; ++s) {
    SymbolState state = quoting_state("SYM" + std::to_string(s), clock.mono_now());
    for (std::size_t q = 0; q < 1200; ++q) {
      model::FeedEvent event = quotes[q];
      std::get<model::FeedQuote>(event).quote.received = clock.mono_now() - 1ms;
      apply_update(state, event, clock);
    }
    for (std::size_t line = 0; line < model::kEventLogLimit; ++line) {
      state.events.push_back(model::LogEntry{.time = "12:34:56.789",
                                             .text = "Buy Gate / sell OKX: +32.35 bps (+0.3235 %) "
                                                     "gross, +12.35 bps (+0.1235 %) net",
                                             .kind = model::LogKind::Opp});
    }
    for (std::size_t lo = 0; lo < 5; ++lo) {
      for (std::size_t hi = lo + 1; hi < 5; ++hi) {
        for (std::size_t k = 0; k < 50; ++k) state.lag_rings[lo][hi].push_back(double(k) - 20);
      }
    }
    states.push_back(std::move(state));
  }
  return states;
}

void BM_CopyEventLogBaseline(benchmark::State& bench) {
  test_support::ManualClock clock;
  const std::vector<SymbolState> states = watched_symbols(1, clock);
  for (auto _ : bench) {
    std::vector<model::LogEntry> events(states[0].events.begin(), states[0].events.end());
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_CopyEventLogBaseline)->Unit(benchmark::kMicrosecond);

void BM_BuildSnapshot(benchmark::State& bench) {
  test_support::ManualClock clock;
  std::vector<SymbolState> states =
      watched_symbols(static_cast<std::size_t>(bench.range(0)), clock);
  const WatchlistHeader header{.selected = states.front().name.str()};
  for (auto _ : bench) {
    model::MarketSnapshot snapshot = build_snapshot(states, header, clock.mono_now(), clock);
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_BuildSnapshot)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaro::market
