#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/event_log.hpp"

// The listing scanner's published state, replaced whole on `scan_snapshot`.
namespace kelvaro::scanner {

// The scanner's own numbering of the exchanges it scans (not the price feeds' Venue).
enum class ScanExchange : std::uint8_t { Gate = 0, MEXC = 1, Bybit = 2, OKX = 3 };
BOOST_DESCRIBE_ENUM(ScanExchange, Gate, MEXC, Bybit, OKX)

// One exchange quoting a newly listed token.
struct ScanVenue {
  std::optional<double> volume_usd{};  // 24 h quote volume in USD
  std::optional<double> spread_bps{};  // only when 0 < bid <= ask
  ScanExchange venue = ScanExchange::Gate;
  bool operator==(const ScanVenue&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanVenue, (), (volume_usd, spread_bps, venue))

// One reason why a listing may be serious or not.
struct ScanSignal {
  std::string text{};
  bool good = false;
  bool operator==(const ScanSignal&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanSignal, (), (text, good))

// One newly listed token.
struct ScanRow {
  std::string symbol{};  // unique within the rows
  std::string name{};
  std::string age_text{};     // how long ago it was listed, or how soon it opens
  std::string listed_text{};  // local "%d %b %H:%M", empty when the time cannot be shown
  std::vector<ScanVenue> exchanges{};
  double volume_usd = 0;               // summed over the exchanges that report one
  std::optional<double> change_24h{};  // percent, on the most traded exchange
  std::optional<double> mcap{};        // USD
  std::optional<double> spread_bps{};  // on the most traded exchange
  std::vector<ScanSignal> signals{};
  std::int32_t score = 0;  // the signals' weights summed
  bool is_new = false;     // appeared after the first scan pass of this run
  bool operator==(const ScanRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanRow, (),
                      (symbol, name, age_text, listed_text, exchanges, volume_usd, change_24h, mcap,
                       spread_bps, signals, score, is_new))

// The default value is what the window shows before the scanner's first publication.
struct ScanSnapshot {
  std::vector<ScanRow> rows{};             // highest score first, then highest volume
  std::vector<std::string> errors{};       // one per source that failed in the last fetch cycle
  std::vector<model::LogEntry> log{};      // the scanner's own lines, newest first, at most 200
  std::optional<std::string> last_scan{};  // local "%H:%M:%S" of the last finished cycle
  std::optional<std::string> status{};     // progress while a cycle runs
  bool operator==(const ScanSnapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(ScanSnapshot, (), (rows, errors, log, last_scan, status))

}  // namespace kelvaro::scanner
