#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "jupiter/client.hpp"
#include "model/sol_reference.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"
#include "platform/error.hpp"
#include "trade/config.hpp"
#include "trade/trade_engine.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::trade {

// Where the engine keeps its files and how fast its clocks go. The program runs with
// program_trade_setup(); tests point the files into a scratch folder and shorten the tick.
struct TradeEngineSetup final {
  std::filesystem::path daily_file{};     // "daily.json"
  std::filesystem::path settings_file{};  // "trade.toml", as the panel names it
  std::chrono::nanoseconds balance_period = std::chrono::seconds(30);
  std::chrono::milliseconds http_timeout = std::chrono::seconds(10);
  platform::async::SharedClock clock = platform::async::system_clock();
};

// The files in the data folder.
TradeEngineSetup program_trade_setup();

// The engine's state at start: the HTTP client (failing as "http client" when it cannot be
// made), the day's volume from its file, the labels and limits, the settings' notes, the RPC
// access and the wallet from the keypair file; then the first publication. Trades hold their
// quotes to the exchanges' price that `sol_reference` carries.
platform::Result<TradeEngine> init_trade_state(
    TradeConfig config, std::vector<std::string> notes, jupiter::SharedJupiterClient jupiter,
    platform::async::LatestWriter<TradeState> state,
    platform::async::LatestReader<model::SolReference> sol_reference,
    const TradeEngineSetup& setup);

// The trade engine task: builds its state, refreshes the balances, and then serves one at a
// time, starting at a source picked at random when both are ready, the panel's commands and
// the balance tick (every period from the end of the first refresh; ticks missed during a
// trade come one after another afterwards). A trade runs to its end before the next command.
// Returns when every command sender is gone; a fatal fault ("http client", "record exists
// while its swap runs") ends it early, with its message on the error output.
boost::asio::awaitable<void> run_trade_engine(
    TradeConfig config, std::vector<std::string> notes, jupiter::SharedJupiterClient jupiter,
    platform::async::Receiver<TradeCmd> commands, platform::async::LatestWriter<TradeState> state,
    platform::async::LatestReader<model::SolReference> sol_reference,
    TradeEngineSetup setup = program_trade_setup());

}  // namespace kelvaro::trade
