#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/asset.hpp"
#include "model/event_log.hpp"
#include "model/gate_listing.hpp"
#include "model/venue.hpp"

// The market engine's published state, replaced whole on `market_snapshot` every 50 ms and
// read by the view as it stands. Prices are USDT per token, spreads basis points, times ms.
namespace kelvaro::model {

// One watched symbol in the watchlist.
struct WatchRow {
  std::optional<double> median_mid{};     // median mid of the fresh venues; needs two of them
  std::optional<double> best_edge_bps{};  // largest gross spread of the current routes
  std::optional<GateBadge> gate{};
  std::string symbol{};
  std::optional<JupToken> jupiter{};
  std::uint32_t quoting = 0;  // venues fresh now
  std::uint32_t listing = 0;  // venues not taken to lack the symbol

  bool operator==(const WatchRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(WatchRow, (),
                      (median_mid, best_edge_bps, gate, symbol, jupiter, quoting, listing))

// One venue card of the selected symbol.
struct VenueRow {
  std::optional<double> bid{};
  std::optional<double> ask{};
  std::optional<double> spread_bps{};
  std::optional<std::uint64_t> age_ms{};
  std::optional<double> vs_median_bps{};      // only while fresh and a median exists
  std::optional<double> late_ms{};            // positive: follows the others; negative: leads
  std::optional<double> network_ms{};         // upper median of the recent network delays
  std::optional<std::uint64_t> refresh_ms{};  // Jupiter only: its quote period
  double fee_bps = 0;
  std::uint32_t rate = 0;  // quotes in the last completed update-count window
  bool stale = true;
  bool silent = false;
  ConnState conn = ConnState::Connecting;
  Venue venue = Venue::Binance;

  bool operator==(const VenueRow&) const = default;
};
BOOST_DESCRIBE_STRUCT(VenueRow, (),
                      (bid, ask, spread_bps, age_ms, vs_median_bps, late_ms, network_ms, refresh_ms,
                       fee_bps, rate, stale, silent, conn, venue))

// Buying at `buy`'s ask and selling at `sell`'s bid.
struct Route {
  double gross_bps = 0;
  double net_bps = 0;         // gross minus both taker fees
  double best_gross_bps = 0;  // best gross the pair has had; minus infinity before any
  Venue buy = Venue::Binance;
  Venue sell = Venue::Binance;

  bool operator==(const Route&) const = default;
};
BOOST_DESCRIBE_STRUCT(Route, (), (gross_bps, net_bps, best_gross_bps, buy, sell))

// The lead-lag of one venue pair.
struct PairLag {
  double lag_ms = 0;  // absolute upper median of the pair's signed samples
  std::uint64_t samples = 0;
  Venue leader = Venue::Binance;
  Venue follower = Venue::Binance;
  bool enough = false;  // more than 4 samples

  bool operator==(const PairLag&) const = default;
};
BOOST_DESCRIBE_STRUCT(PairLag, (), (lag_ms, samples, leader, follower, enough))

// The selected symbol in full.
struct SymbolDetail {
  std::vector<VenueRow> venues{};  // always six, in Venue order
  std::vector<Route> routes{};     // largest gross first
  std::vector<PairLag> lags{};     // largest lag first
  std::vector<LogEntry> events{};  // newest first
  std::uint64_t samples = 0;       // lag samples over all pairs

  bool operator==(const SymbolDetail&) const = default;
};
BOOST_DESCRIBE_STRUCT(SymbolDetail, (), (venues, routes, lags, events, samples))

struct MarketSnapshot {
  std::vector<WatchRow> rows{};  // watchlist order
  SymbolDetail detail{};
  std::optional<std::string> selected{};
  std::optional<std::string> adding{};   // symbol whose token search is running
  std::optional<std::string> message{};  // the watchlist's message line

  bool operator==(const MarketSnapshot&) const = default;
};
BOOST_DESCRIBE_STRUCT(MarketSnapshot, (), (rows, detail, selected, adding, message))

// The detail shown while no watched symbol is selected: six empty, stale cards.
SymbolDetail default_detail();

// The value `market_snapshot` holds before the engine's first tick.
MarketSnapshot initial_market_snapshot();

}  // namespace kelvaro::model
