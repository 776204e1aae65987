// One scan pass over tables the size of the exchanges' own (2,000 Gate pairs with their tickers
// and currencies, 2,500 MEXC markets and tickers, 1,500 Bybit and 1,500 OKX tickers, Binance's
// spot, futures and Alpha lists), beside a plain copy of the same tables, the floor of any
// work that visits every entry once. The heap held by the scanner state, after one pass, and
// the pass's own temporaries are reported as counters (glibc's allocator statistics).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/async/latest.hpp"
#include "scanner/listing_candidates.hpp"
#include "scanner/scan_pass.hpp"
#include "scanner/scan_rows.hpp"
#include "scanner/scanner_state.hpp"
#include "support/manual_clock.hpp"

namespace kelvaro::scanner {
namespace {

constexpr std::int64_t kNow = 1'765'000'000;
constexpr int kGatePairs = 2'000;
constexpr int kMexcSymbols = 2'500;
constexpr int kBybitTickers = 1'500;
constexpr int kOkxTickers = 1'500;

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

TickerEntry ticker(int i) {
  return {.volume = 20'000.0 * (i % 97 + 1),
          .change = (i % 41) - 20.0,
          .bid = 1.0 + i % 7,
          .ask = 1.001 + i % 7};
}

std::string gate_base(int i) {
  return fmt::format("GT{}", i);
}

// One in twenty Gate pairs and one in twelve MEXC markets are listed in the last 30 days; the
// Binance lists take up a quarter of the Gate bases.
void fill_tables(Scanner& scanner) {
  SourceTables& tables = scanner.tables;
  for (int i = 0; i < kGatePairs; ++i) {
    const std::string base = gate_base(i);
    const std::int64_t buy_start = i % 20 == 0 ? kNow - i * 1'000 : 1'600'000'000 + i * 3'600;
    tables.gate_pairs.push_back({.base = base,
                                 .base_name = fmt::format("Gate token {}", i),
                                 .quote = "USDT",
                                 .buy_start = buy_start});
    tables.gate_tickers[base] = ticker(i);
    tables.gate_currencies[base] = {
        .currency = base,
        .market_cap = std::to_string(1'000'000 * (i % 300)),
        .category = i % 20 == 7 ? std::vector<std::string>{"Stocks"} : std::vector<std::string>{}};
    if (i % 4 == 1) tables.binance_spot.insert(base);
    if (i % 5 == 2) tables.binance_futures.insert(base);
  }
  for (int i = 0; i < kMexcSymbols; ++i) {
    // Half the MEXC markets trade Gate's tokens too.
    const std::string base = i % 2 == 0 ? gate_base(i % kGatePairs) : fmt::format("MX{}", i);
    const std::string symbol = base + "USDT";
    tables.mexc_symbols.push_back({.symbol = symbol,
                                   .status = "1",
                                   .baseAsset = base,
                                   .quoteAsset = "USDT",
                                   .fullName = fmt::format("MEXC token {}", i),
                                   .isSpotTradingAllowed = true,
                                   .conceptPlates = std::vector<std::string>{"Meme"}});
    tables.mexc_tickers[base] = ticker(i);
    scanner.listing_dates[symbol] =
        i % 12 == 0 ? std::optional<std::int64_t>(kNow - i * 900) : std::nullopt;
  }
  for (int i = 0; i < kBybitTickers; ++i) tables.bybit_tickers[gate_base(i)] = ticker(i);
  for (int i = 0; i < kOkxTickers; ++i)
    tables.okx_tickers[gate_base(kGatePairs - 1 - i)] = ticker(i);
  for (int i = 0; i < 300; ++i)
    tables.alpha_tokens[gate_base(i * 3)] = {.symbol = gate_base(i * 3),
                                             .name = fmt::format("Alpha {}", i),
                                             .marketCap = std::to_string(5'000'000 * i),
                                             .holders = std::to_string(100 * i)};
}

// The scanner with its channel, built once for every benchmark of this file.
struct ScannerUnderTest {
  ScannerUnderTest()
      : channel(platform::async::latest(ScanSnapshot{})),
        scanner{.writer = std::move(channel.first),
                .clock = std::make_shared<test_support::ManualClock>(
                    platform::async::WallClock::time_point(std::chrono::seconds(kNow)))} {
    fill_tables(scanner);
  }
  std::pair<platform::async::LatestWriter<ScanSnapshot>,
            platform::async::LatestReader<ScanSnapshot>>
      channel;
  Scanner scanner;
};

ScannerUnderTest& scanner_under_test() {
  static ScannerUnderTest under_test;
  return under_test;
}

void scan_pass_rescore(benchmark::State& state) {
  const std::size_t before = heap_in_use();
  const auto under_test = std::make_unique<ScannerUnderTest>();
  const std::size_t state_bytes = heap_in_use() - before;
  Scanner& scanner = under_test->scanner;
  scan_pass(scanner, true);
  const std::size_t after_pass = heap_in_use() - before;
  {
    const std::size_t at = heap_in_use();
    const CandidateTable candidates = gather_candidates(scanner);
    const std::vector<ScanRow> rows = build_scan_rows(kNow, scanner, candidates);
    state.counters["pass_temporaries_MB"] = double(heap_in_use() - at) / 1e6;
    state.counters["candidates"] = double(candidates.size());
    state.counters["rows"] = double(rows.size());
  }
  for (auto _ : state) {
    scan_pass(scanner, false);
    benchmark::DoNotOptimize(scanner.snapshot.rows.data());
  }
  state.counters["state_MB"] = double(state_bytes) / 1e6;
  state.counters["state_after_pass_MB"] = double(after_pass) / 1e6;
}
BENCHMARK(scan_pass_rescore)->Unit(benchmark::kMillisecond);

void copy_of_the_tables(benchmark::State& state) {
  const Scanner& scanner = scanner_under_test().scanner;
  for (auto _ : state) {
    SourceTables copy = scanner.tables;
    ListingDateTable dates = scanner.listing_dates;
    benchmark::DoNotOptimize(copy.gate_pairs.data());
    benchmark::DoNotOptimize(dates.size());
  }
}
BENCHMARK(copy_of_the_tables)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaro::scanner
