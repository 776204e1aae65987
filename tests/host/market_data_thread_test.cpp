#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "startup/market_data_thread.hpp"
#include "support/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(MarketDataThread, StartsTheListingScannerAndTheTradeEngineWithTheSettingsAndTheirNotes) {
  testing::ScratchDir dir;
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  std::vector<std::unique_ptr<testing::ScopedEnv>> environment;
  environment.push_back(std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", dir.path().string()));
  for (const char* name : {"BINANCE_WS", "BYBIT_WS", "MEXC_WS", "GATE_WS", "OKX_WS"})
    environment.push_back(std::make_unique<testing::ScopedEnv>(
        std::string("KELVARO_ENDPOINT_") + name,
        "ws://127.0.0.1:" + std::to_string(testing::closed_port())));
  for (const char* name :
       {"GATE_REST", "JUPITER_KEYLESS", "BINANCE_SPOT_REST", "BINANCE_FUTURES_REST", "BINANCE_WEB",
        "MEXC_REST", "BYBIT_REST", "OKX_REST"})
    environment.push_back(
        std::make_unique<testing::ScopedEnv>(std::string("KELVARO_ENDPOINT_") + name, nowhere));

  platform::Endpoints endpoints;
  endpoints.jupiter_keyless = nowhere;
  jupiter::SharedJupiterClient jupiter =
      jupiter::jupiter_client(std::nullopt, std::nullopt, endpoints);
  trade::TradeConfig settings = trade::default_trade_config(dir / "data", nowhere);
  const std::string keypair_path = settings.keypair_path.string();
  auto [snapshot_writer, snapshot] = platform::async::latest(model::initial_market_snapshot());
  auto [market_cmds, market_cmds_reader] = platform::async::bounded<market::MarketCmd>(16);
  auto [trade_state_writer, trade_state] = platform::async::latest(trade::TradeState{});
  auto [trade_cmds, trade_cmds_reader] = platform::async::bounded<trade::TradeCmd>(16);
  auto [scan_writer, scan_snapshot] = platform::async::latest(scanner::ScanSnapshot{});
  std::thread thread(run_market_data_thread, MarketDataParts{std::move(settings),
                                                             {"max_trade_sol lowered to 10"},
                                                             jupiter,
                                                             model::startup_engine_settings(6s),
                                                             std::move(market_cmds_reader),
                                                             std::move(snapshot_writer),
                                                             std::move(trade_cmds_reader),
                                                             std::move(trade_state_writer),
                                                             std::move(scan_writer)});
  for (int wait = 0; wait < 2000 && trade_state.version() == 0; ++wait)
    std::this_thread::sleep_for(10ms);
  const trade::TradeState state = trade_state.current();
  EXPECT_THAT(state.notes, ElementsAre("max_trade_sol lowered to 10"));
  EXPECT_EQ(state.wallet, trade::WalletStatus{trade::WalletStatus::Missing{keypair_path}});
  EXPECT_EQ(state.jupiter, "keyless · 30 req/min");
  EXPECT_TRUE(trade_cmds.try_send({trade::TradeCmd::Refresh{}}));
  // The scanner's first publication is its first fetch cycle's status; with every source
  // failing, the cycle ends waiting for Binance's symbol list.
  for (int wait = 0; wait < 2000 && scan_snapshot.current().status !=
                                        "Waiting for Binance's symbol list; retrying next scan";
       ++wait)
    std::this_thread::sleep_for(10ms);
  const scanner::ScanSnapshot scan = scan_snapshot.current();
  EXPECT_EQ(scan.status, "Waiting for Binance's symbol list; retrying next scan");
  EXPECT_EQ(scan.errors.size(), 10u);

  // The market engine ends with its command queue, and the thread with it.
  { auto closing = std::move(market_cmds); }
  thread.join();
}

}  // namespace
}  // namespace kelvaro::app
