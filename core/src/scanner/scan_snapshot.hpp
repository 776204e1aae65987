#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/event_log.hpp"

// The listing scanner's published state, replaced whole on `scan_snapshot`. Every record is a
// plain value compared field by field, so the window redraws exactly when something changed.
namespace kelvaro::scanner {

// The scanner's own numbering of the exchanges it reads tickers from (not the price feeds'
// Venue); it orders a row's exchanges.
enum class ScanExchange : std::uint8_t { Gate = 0, Mexc = 1, Bybit = 2, Okx = 3 };
BOOST_DESCRIBE_ENUM(ScanExchange, Gate, Mexc, Bybit, Okx)

// "Gate", "MEXC", "Bybit" or "OKX", as log lines and signals name the exchange.
std::string_view scan_exchange_name(ScanExchange exchange);

// One exchange quoting a newly listed token.
struct ScanVenue {
  std::optional<double> volume_usd{};  // 24 h volume in the quote currency, when reported
  std::optional<double> spread_bps{};  // only when 0 < bid <= ask
  ScanExchange venue = ScanExchange::Gate;
  bool operator==(const ScanVenue&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanVenue, (), (volume_usd, spread_bps, venue))

// One reason shown beside a row; its weight is already summed into the row's score.
struct ScanSignal {
  std::string text{};
  bool good = false;  // a point in the token's favour, else a warning
  bool operator==(const ScanSignal&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanSignal, (), (text, good))

// One token that Gate or MEXC lists against USDT, that Binance spot does not list, listed at
// most 30 days ago or opening later.
struct ScanRow {
  std::optional<double> change_24h{};        // percent, at the most traded exchange
  std::optional<double> spread_bps{};        // at the most traded exchange
  std::optional<double> mcap{};              // USD, from Binance Alpha, else from Gate
  std::optional<std::uint64_t> holders{};    // from Binance Alpha
  std::string symbol{};                      // as Gate or MEXC spells it; unique within the rows
  std::string name{};                        // may be empty
  std::string age_text{};                    // "3 h ago", "in 2 d"
  std::optional<std::string> listed_text{};  // local "%d %b %H:%M"; absent outside the calendar
  std::vector<ScanVenue> exchanges{};        // in the order Gate, MEXC, Bybit, OKX
  std::vector<ScanSignal> signals{};
  std::int64_t listed_at = 0;  // Unix seconds, later than now for a token that opens soon
  double volume_usd = 0;       // summed over the exchanges that report one
  std::int32_t score = 0;      // the signals' weights summed
  bool on_futures = false;     // Binance lists a futures contract on it
  bool on_alpha = false;       // in the Binance Alpha token list
  bool is_new = false;         // found after the first scan pass, and a row ever since
  bool operator==(const ScanRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanRow, (),
                      (change_24h, spread_bps, mcap, holders, symbol, name, age_text, listed_text,
                       exchanges, signals, listed_at, volume_usd, score, on_futures, on_alpha,
                       is_new))

// The default value is the empty snapshot the scanner starts from and the window shows before
// the scanner's first publication.
struct ScanSnapshot {
  std::vector<ScanRow> rows{};             // score descending, then 24 h volume descending
  std::vector<std::string> errors{};       // one per source that failed in the last fetch cycle
  std::vector<model::LogEntry> log{};      // the scanner's own lines, newest first, at most 200
  std::optional<std::string> last_scan{};  // local "%H:%M:%S" of the last finished fetch cycle
  std::optional<std::string> status{};     // progress of a running cycle, or the waiting text
  bool operator==(const ScanSnapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanSnapshot, (), (rows, errors, log, last_scan, status))

}  // namespace kelvaro::scanner
