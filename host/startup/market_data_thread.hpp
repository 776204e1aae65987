#pragma once

#include <string>
#include <vector>

#include "jupiter/client.hpp"
#include "market/market_cmd.hpp"
#include "model/engine_settings.hpp"
#include "model/snapshot.hpp"
#include "model/sol_reference.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "scanner/scan_snapshot.hpp"
#include "trade/config.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::app {

// What the thread "market-data" takes over from start-up: the trade settings
// and the notes about them for the trade panel, the shared Jupiter client, the
// engine settings, the engines' ends of the five channels the window shares,
// and both ends of `sol_reference`, which runs from one engine to the other.
struct MarketDataParts {
  trade::TradeConfig settings;
  std::vector<std::string> trade_notes;
  jupiter::SharedJupiterClient jupiter;
  model::EngineSettings engine;
  platform::async::Receiver<market::MarketCmd> market_cmds;
  platform::async::LatestWriter<model::MarketSnapshot> market_snapshot;
  platform::async::Receiver<trade::TradeCmd> trade_cmds;
  platform::async::LatestWriter<trade::TradeState> trade_state;
  platform::async::LatestWriter<scanner::ScanSnapshot> scan_snapshot;
  platform::async::LatestWriter<model::SolReference> sol_reference;         // the market engine's
  platform::async::LatestReader<model::SolReference> sol_reference_reader;  // the trade engine's
};

// The body of the thread: a runtime of exactly two workers for the engines'
// tasks, on which the trade engine starts; the market engine runs on the thread
// itself; when it ends the runtime
// is discarded with every task still on it. A runtime that cannot be built
// ends the thread with "market-data runtime" and the error; the window runs on.
void run_market_data_thread(MarketDataParts parts);

// Starts the thread "market-data" and lets it go: it is never joined and never
// told to stop. False when the system cannot start a thread.
bool start_market_data_thread(MarketDataParts parts);

}  // namespace kelvaro::app
