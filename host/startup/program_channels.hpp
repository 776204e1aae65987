#pragma once

#include <utility>

#include "market/market_cmd.hpp"
#include "model/snapshot.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "scanner/scan_snapshot.hpp"
#include "startup/market_data_thread.hpp"
#include "startup/start_settings.hpp"
#include "trade/config.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::app {

// The window's ends of the five channels: the three published values it copies and the two
// command queues it sends on.
struct WindowEnds {
  platform::async::LatestReader<model::MarketSnapshot> market_snapshot;
  platform::async::Sender<market::MarketCmd> market_cmds;
  platform::async::LatestReader<trade::TradeState> trade_state;
  platform::async::Sender<trade::TradeCmd> trade_cmds;
  platform::async::LatestReader<scanner::ScanSnapshot> scan_snapshot;
};

// Opens the five channels in start-up order, each with the value its reader sees until the
// first publication, then `sol_reference`, the exchanges' SOL/USDT price from the market
// engine to the trade engine, empty until the market engine's first tick. The engines' ends go
// with the settings into the market-data thread's parts, the window's ends beside them.
std::pair<MarketDataParts, WindowEnds> open_program_channels(trade::LoadedTradeConfig settings,
                                                             StartSettings started);

}  // namespace kelvaro::app
