#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>

#include "platform/async/latest.hpp"
#include "platform/endpoints.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/scanner_state.hpp"

namespace kelvaro::scanner {

// Where the scanner finds the world and how fast its clocks go. The program runs with
// program_scanner_setup(); tests point the addresses at local fakes and shorten the periods.
struct ScannerSetup {
  platform::Endpoints endpoints{};
  // Read once at start, rewritten after every dates step that looked a symbol up.
  std::filesystem::path listing_dates_file{};
  // The ten sources are fetched at every tick; late ticks are delayed.
  std::chrono::nanoseconds fetch_period = std::chrono::seconds(300);
  // The rows are rebuilt at every tick; late ticks are skipped.
  std::chrono::nanoseconds rescore_period = std::chrono::seconds(60);
  // For each whole request of the scanner's own HTTP client.
  std::chrono::milliseconds http_timeout = std::chrono::seconds(30);
  platform::async::SharedClock clock = platform::async::system_clock();
};

// The addresses from the environment and the data folder's "mexc_listing_dates.json".
ScannerSetup program_scanner_setup();

// The fetch cycle's status texts.
inline constexpr std::string_view kScanningText = "Scanning Gate, MEXC, Binance, Bybit and OKX…";
inline constexpr std::string_view kWaitingText =
    "Waiting for Binance's symbol list; retrying next scan";

// The listing scanner task. Serves, one at a time and starting at a source picked at random
// whenever several are ready: the fetch tick, the rescore tick, the replies of the ten sources
// and the replies of the MEXC candle look-ups. A fetch tick starts a fetch cycle: the ten
// sources at once, their tables replaced when all ten have answered, the MEXC listings without
// a date looked up five at a time, and an announcing scan pass; a rescore tick runs a scan
// pass without announcements. Neither tick is served while a cycle runs. Every step the user
// should see replaces the value of `scan_snapshot`. Ends after a cycle or a rescore that finds
// no reader of `scan_snapshot` left; a failure to set up its HTTP client ends it at the start,
// with "http client: <cause>" on the error output.
boost::asio::awaitable<void> run_scanner(platform::async::LatestWriter<ScanSnapshot> scan_snapshot,
                                         ScannerSetup setup);
boost::asio::awaitable<void> run_scanner(platform::async::LatestWriter<ScanSnapshot> scan_snapshot);

}  // namespace kelvaro::scanner
