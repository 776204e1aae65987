#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>

#include "feeds/feed_settings.hpp"
#include "feeds/jupiter_quote_feed.hpp"
#include "gate_listing/listing_change.hpp"
#include "jupiter/client.hpp"
#include "market/market_cmd.hpp"
#include "model/engine_settings.hpp"
#include "model/snapshot.hpp"
#include "model/sol_reference.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "platform/endpoints.hpp"

namespace kelvaro::market {

// Where the engine and the tasks it starts find the world, and how fast its clocks go. The
// program runs with program_engine_setup(); tests point the addresses at local fakes and
// shorten the periods.
struct MarketEngineSetup {
  // The stream addresses of the five exchanges and Gate's REST base.
  platform::Endpoints endpoints{};
  // Read once at start, rewritten after every change of the watchlist.
  std::filesystem::path watchlist_file{};
  // A snapshot is published at every tick; late ticks are skipped.
  std::chrono::nanoseconds snapshot_period = std::chrono::milliseconds(50);
  // Gate listing checks start at every tick; late ticks are delayed.
  std::chrono::nanoseconds gate_check_period = gate_listing::kGateCheckPeriod;
  // The engine's own HTTP client, for token searches and Gate listing checks.
  std::chrono::milliseconds http_timeout = std::chrono::seconds(10);
  feeds::FeedSettings venue_feeds{};
  feeds::JupiterFeedSettings jupiter_feed{};
};

// The addresses from the environment and the data folder's "watchlist.json".
MarketEngineSetup program_engine_setup();

// The market engine task: starts the Binance, Bybit, MEXC, Gate and OKX feeds and the Jupiter
// quote feed on `tasks`, loads the watchlist, and then serves, one at a time and starting at
// a source picked at random whenever several are ready: the feeds' events, the view's
// commands, token search answers, Gate listing reports, the Gate check tick and the snapshot
// tick, at which the whole MarketSnapshot is built and replaces the value of
// `market_snapshot`, and the exchanges' SOL/USDT mids replace that of `sol_reference`. Token
// searches and Gate checks run on `tasks` too. Ends when every feed or every command sender is
// gone; what it started then ends as it finds its channels closed. A failure to set up its HTTP
// client ends the program at the start, with "http client: <cause>" on the error output.
boost::asio::awaitable<void> run_market_engine(
    jupiter::SharedJupiterClient jupiter, platform::async::Receiver<market::MarketCmd> market_cmds,
    platform::async::LatestWriter<model::MarketSnapshot> market_snapshot,
    platform::async::LatestWriter<model::SolReference> sol_reference,
    model::EngineSettings settings, boost::asio::any_io_executor tasks, MarketEngineSetup setup);

}  // namespace kelvaro::market
