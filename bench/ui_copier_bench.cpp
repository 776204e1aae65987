// Per-tick cost of the window's snapshot copier for a 20-symbol watchlist: an unchanged
// snapshot (copy and compare) and a changed one (copy, compare, serialise what changed into
// the page's message), beside a baseline that only copies the snapshot out of the channel,
// which every tick pays. The message's hand-over to the web view is not included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "copier/ui_copier.hpp"
#include "model/snapshot.hpp"

namespace kelvaro::app {
namespace {

constexpr int kSymbols = 20;

model::MarketSnapshot twenty_symbols(double price_shift) {
  model::MarketSnapshot snapshot = model::initial_market_snapshot();
  for (int i = 0; i < kSymbols; ++i) {
    snapshot.rows.push_back(model::WatchRow{
        .median_mid = 100.0 + i + price_shift,
        .best_edge_bps = 1.25 * i,
        .gate = model::GateBadge{.state = model::GateTrading{},
                                 .label = "Gate: trading",
                                 .text = "Gate trades the USDT pair"},
        .symbol = "SYM" + std::to_string(i),
        .jupiter = model::JupToken{.mint = "So11111111111111111111111111111111111111112",
                                   .decimals = 9,
                                   .name = "Token " + std::to_string(i)},
        .quoting = 6,
        .listing = 6});
  }
  for (model::VenueRow& venue : snapshot.detail.venues) {
    venue.bid = 150.21 + price_shift;
    venue.ask = 150.23 + price_shift;
    venue.spread_bps = 1.33;
    venue.age_ms = 42;
    venue.vs_median_bps = -0.4;
    venue.late_ms = 12.5;
    venue.network_ms = 8.0;
    venue.fee_bps = 10;
    venue.rate = 9;
    venue.stale = false;
    venue.conn = model::ConnState::Connected;
  }
  for (model::Venue buy : model::kVenues) {
    for (model::Venue sell : model::kVenues) {
      if (buy == sell) continue;
      snapshot.detail.routes.push_back(
          {.gross_bps = 1.5, .net_bps = -18.5, .best_gross_bps = 4.0, .buy = buy, .sell = sell});
    }
  }
  for (int i = 0; i < 15; ++i)
    snapshot.detail.lags.push_back({.lag_ms = 30.0 - i,
                                    .samples = 50,
                                    .leader = model::Venue::Binance,
                                    .follower = model::Venue::OKX,
                                    .enough = true});
  for (int i = 0; i < 200; ++i)
    snapshot.detail.events.push_back({.time = "12:00:00.000",
                                      .text = "Bybit → OKX net edge +2.10 bps (+0.0210 %)",
                                      .kind = model::LogKind::Opp});
  snapshot.detail.samples = 750;
  snapshot.selected = "SYM0";
  return snapshot;
}

// A channel whose every read hands out the next of two snapshots, by copy as the real one does.
class AlternatingReader {
 public:
  AlternatingReader(model::MarketSnapshot first, model::MarketSnapshot second)
      : values_{std::move(first), std::move(second)} {}
  model::MarketSnapshot current() const { return values_[next_++ % 2]; }

 private:
  model::MarketSnapshot values_[2];
  mutable std::uint64_t next_ = 0;
};

void BM_CopyBaseline(benchmark::State& bench) {
  const AlternatingReader reader(twenty_symbols(0), twenty_symbols(0));
  for (auto _ : bench) benchmark::DoNotOptimize(reader.current());
}
BENCHMARK(BM_CopyBaseline);

void run_copier(benchmark::State& bench, double second_shift) {
  const model::MarketSnapshot first = twenty_symbols(0);
  UiCopier copier(
      PagePart{"market", ComparedValue(AlternatingReader(first, twenty_symbols(second_shift)),
                                       model::initial_market_snapshot())});
  benchmark::DoNotOptimize(copier.pass());
  std::size_t pushed_bytes = 0;
  for (auto _ : bench) {
    const std::string message = copier.pass();
    pushed_bytes += message.size();
    benchmark::DoNotOptimize(message);
  }
  bench.counters["message_bytes"] =
      benchmark::Counter(double(pushed_bytes), benchmark::Counter::kAvgIterations);
}

void BM_CopierUnchanged(benchmark::State& bench) {
  run_copier(bench, 0);
}
BENCHMARK(BM_CopierUnchanged);

void BM_CopierChanged(benchmark::State& bench) {
  run_copier(bench, 0.01);
}
BENCHMARK(BM_CopierChanged);

}  // namespace
}  // namespace kelvaro::app
