#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "model/event_log.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/sources/binance.hpp"
#include "scanner/sources/gate.hpp"
#include "scanner/sources/mexc.hpp"
#include "scanner/ticker_entry.hpp"

namespace kelvaro::scanner {

// What the ten sources last answered. A table is empty until its source has answered once, is
// replaced whole by every answer and keeps its content when its source fails.
struct SourceTables {
  sources::GatePairList gate_pairs{};
  sources::MexcSymbolList mexc_symbols{};
  TextSet binance_spot{};
  TextSet binance_futures{};
  sources::AlphaTokenTable alpha_tokens{};
  TickerTable gate_tickers{};
  sources::GateCurrencyTable gate_currencies{};
  TickerTable mexc_tickers{};
  TickerTable bybit_tickers{};
  TickerTable okx_tickers{};
};

// MEXC symbol to its listing time in Unix seconds, or nothing for a market older than the
// 60-day candle window. A symbol not in the table has not been dated yet.
using ListingDateTable = TextMap<std::optional<std::int64_t>>;

// The scanner task's whole state, owned by the task alone.
struct Scanner {
  SourceTables tables{};
  ListingDateTable listing_dates{};
  // What is published: the scan pass writes rows and log, the fetch cycle the rest.
  ScanSnapshot snapshot{};
  // Newest first; shortened to the newest 200 lines once per announcing pass.
  model::EventLog log{};
  // The rows of the last scan pass by symbol, against which Binance's take-ups are told.
  TextMap<ScanRow> previous_rows{};
  // The symbols that announcing passes have shown; absent until the first one.
  std::optional<TextSet> seen_symbols{};
  platform::async::LatestWriter<ScanSnapshot> writer;
  platform::async::SharedClock clock;  // read for the scan times and line stamps; tests fix it

  // Replaces the channel's value with a copy of the whole snapshot.
  void publish() { writer.replace(snapshot); }
};

// Whole seconds since 1970 on the scanner's clock; 0 before 1970.
std::int64_t unix_seconds_now(const Scanner& scanner);

}  // namespace kelvaro::scanner
