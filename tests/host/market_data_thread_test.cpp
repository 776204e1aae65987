/*
 * Runs the whole market-data thread against local fakes and watches it from the window's side of
 * the program's channels. open_program_channels gives two halves: the parts move into the thread,
 * and the window half stays with the test, which sends commands and reads the latest published
 * values. The first test lets each source fail and checks the published states; the second quotes
 * a steady price and checks which trades get through. Both end the thread by giving up the market
 * command sender and then joining.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process_data_folder.hpp"
#include "startup/market_data_thread.hpp"
#include "startup/program_channels.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "support/trade/honest_swap_node.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_run_fixture.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// A closed port: every request there fails at once.
std::string nowhere_address() {
  return "http://127.0.0.1:" + std::to_string(test_support::closed_port());
}

// The program's environment: the exchanges' streams at `streams` (KELVARO_ENDPOINT_<NAME>
// variables) and every REST address at a closed port. The data folder is the process's own.
std::vector<std::unique_ptr<test_support::ScopedEnv>> fake_environment(
    const std::map<std::string, std::string>& streams) {
  // The caller has to keep the returned vector until the thread is joined, because the variables'
  // settings belong to its elements.
  std::vector<std::unique_ptr<test_support::ScopedEnv>> environment;
  for (const auto& [name, address] : streams)
    environment.push_back(std::make_unique<test_support::ScopedEnv>(name, address));
  for (const char* name :
       {"GATE_REST", "JUPITER_KEYLESS", "BINANCE_SPOT_REST", "BINANCE_FUTURES_REST", "BINANCE_WEB",
        "MEXC_REST", "BYBIT_REST", "OKX_REST"})
    environment.push_back(std::make_unique<test_support::ScopedEnv>(
        std::string("KELVARO_ENDPOINT_") + name, nowhere_address()));
  return environment;
}

TEST(MarketDataThread, StartsTheListingScannerAndTheTradeEngineWithTheSettingsAndTheirNotes) {
  test_support::ScratchDir dir;
  std::map<std::string, std::string> streams;
  for (const char* name : {"BINANCE_WS", "BYBIT_WS", "MEXC_WS", "GATE_WS", "OKX_WS"})
    streams[std::string("KELVARO_ENDPOINT_") + name] =
        "ws://127.0.0.1:" + std::to_string(test_support::closed_port());
  const auto environment = fake_environment(streams);
  const std::string nowhere = nowhere_address();

  platform::Endpoints endpoints;
  // The Jupiter client gets its address from this object and not from the environment variables
  // set above.
  endpoints.jupiter_keyless = nowhere;
  jupiter::SharedJupiterClient jupiter =
      jupiter::jupiter_client(std::nullopt, std::nullopt, endpoints);
  trade::TradeConfig settings = trade::default_trade_config(dir / "data", nowhere);
  // Copied out now, because settings is moved into the channels below and the expected wallet
  // state needs the path.
  const std::string keypair_path = settings.keypair_path.string();
  auto [parts, window] =
      open_program_channels({std::move(settings), {"max_trade_sol lowered to 10"}},
                            {jupiter, model::startup_engine_settings(6s)});
  std::thread thread(run_market_data_thread, std::move(parts));
  auto& [snapshot, market_cmds, trade_state, trade_cmds, scan_snapshot] = window;
  // Version 0 means that nothing was published yet. The limit is 2000 waits of 10 ms, about 20 s,
  // so a silent engine fails the checks below and does not hang this loop.
  for (int wait = 0; wait < 2000 && trade_state.version() == 0; ++wait)
    std::this_thread::sleep_for(10ms);
  const trade::TradeState state = trade_state.current();
  // The note handed in with the settings has to appear in the trade state, where the window can
  // show it.
  EXPECT_THAT(state.notes, ElementsAre("max_trade_sol lowered to 10"));
  EXPECT_EQ(state.wallet, trade::WalletStatus{trade::WalletStatus::Missing{keypair_path}});
  EXPECT_EQ(state.jupiter, "keyless · 30 req/min");
  // Succeeds only while the trade engine's end of the queue is open and has room.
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
  // Has to follow the block above, whose local takes the sender and destroys it. With the sender
  // still alive, the engine would go on and this call would not return.
  thread.join();
}

// Waits up to 20 s for `accept` to hold of the reader's value; false when it never did.
template <class T>
bool wait_until(const platform::async::LatestReader<T>& reader,
                const std::function<bool(const T&)>& accept) {
  for (int wait = 0; wait < 2000; ++wait) {
    if (accept(reader.current())) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::size_t count_of(const std::vector<std::string>& methods, std::string_view method) {
  return static_cast<std::size_t>(std::ranges::count(methods, method));
}

// The whole market-data side on local fakes: the five exchanges quote SOL at 150 through the
// market engine, Jupiter quotes each trade at the price the test sets, and the node simulates
// the quoted swap. Each trade's quote is held to the exchanges' price.
TEST(MarketDataThread, HoldsEveryTradesQuoteToTheExchangesPrice) {
  test_support::ExchangeFakes exchanges({"SOL"}, false);
  // The middle of bid 149.5 and ask 150.5 is 150, the price that the expected refusals name.
  test_support::SteadyQuotes market(exchanges, "SOL", 149.5, 150.5);
  test_support::HttpsFake jupiter;
  test_support::SolanaRpcFake rpc;
  // The balance is in lamports: 2000000000 are 2 SOL, more than the 0.25 SOL each trade asks for.
  rpc.on("getBalance", test_support::rpc_result(R"({"context":{"slot":1},"value":2000000000})"));
  test_support::HonestSwapNode node(rpc);
  // Atomic because the test changes it while the fake's handler may read it on another thread.
  std::atomic<std::uint64_t> price{150};
  // Reads the price when the request comes in, so one handler serves all the trades.
  jupiter.on("GET", "/swap/v1/quote", [&price](const test_support::FakeRequest& request) {
    return test_support::quote_at_price(request, price);
  });
  jupiter.on("POST", "/swap/v1/swap", [&node](const test_support::FakeRequest& request) {
    return test_support::swap_for_user(node, request);
  });

  const auto environment = fake_environment(exchanges.endpoint_variables());
  // Asked for before the thread starts, as the folder is resolved once for the whole process and
  // this test needs it empty.
  const std::optional<std::filesystem::path> folder = empty_data_folder();
  ASSERT_TRUE(folder) << "the data folder was resolved before this binary's first test";
  const std::filesystem::path& data = *folder;
  // Written before the thread starts, so that SOL is on the watchlist from the beginning.
  test_support::write_test_file(data / "watchlist.json", R"([{"symbol":"SOL"}])");

  platform::Endpoints endpoints;
  endpoints.jupiter_keyless = jupiter.base_url();
  auto [parts, window] =
      open_program_channels({trade::default_trade_config(data, rpc.url()), {}},
                            {jupiter::jupiter_client(std::nullopt, std::nullopt, endpoints),
                             model::startup_engine_settings(6s)});
  // The trade engine's end, seen from the side.
  const platform::async::LatestReader<model::SolReference> reference = parts.sol_reference_reader;
  // Moves parts away, which is why the reader of the reference price was copied out first.
  std::thread thread(run_market_data_thread, std::move(parts));
  auto& [snapshot, market_cmds, trade_state, trade_cmds, scan_snapshot] = window;

  // Trades need a wallet, and the data folder starts without one. The wait that follows makes sure
  // it is loaded before the first trade is sent.
  ASSERT_TRUE(trade_cmds.try_send({trade::TradeCmd::CreateWallet{}}));
  EXPECT_TRUE(wait_until<trade::TradeState>(trade_state, [](const trade::TradeState& state) {
    return std::holds_alternative<trade::WalletStatus::Loaded>(state.wallet.value);
  })) << "no wallet";
  // Waits for the price of every exchange, not just the first, so that no trade is judged against
  // a partly filled reference.
  EXPECT_TRUE(wait_until<model::SolReference>(reference, [](const model::SolReference& value) {
    return std::ranges::all_of(value.exchanges, [](const auto& exchange) {
      return exchange && exchange->bid == 149.5 && exchange->ask == 150.5;
    });
  })) << "the exchanges' price never reached the trade engine's end";

  struct Trade {
    trade::TradeSide side;
    std::uint64_t usdt_per_sol;
    trade::TradeStatus status;
  };
  // The gap is measured against 150: a sale at 120 is 30 too low, and 30 / 150 = 0.2 or 2000 bps,
  // far over the limit of 200 bps, which here is 3 USDT. A purchase at 180 is as far off on the
  // other side. The last trade has no gap and goes on to the simulation.
  const Trade trades[] = {
      {trade::TradeSide::Sell, 120,
       test_support::failed_with(
           "quote: 120.00 USDT per SOL is 2000 bps below the exchanges' 150.00 "
           "(max_price_gap_bps = 200); nothing was signed")},
      {trade::TradeSide::Buy, 180,
       test_support::failed_with(
           "quote: 180.00 USDT per SOL is 2000 bps above the exchanges' 150.00 "
           "(max_price_gap_bps = 200); nothing was signed")},
      {trade::TradeSide::Sell, 0,
       test_support::failed_with(
           "quote: 0.00 USDT per SOL is 10000 bps below the exchanges' 150.00 "
           "(max_price_gap_bps = 200); nothing was signed")},
      {trade::TradeSide::Sell, 150, {trade::TradeStatus::Simulated{}}},
  };
  // Follows the engine's numbering, which gives the first trade 1 and adds one for each later
  // trade, refused ones included.
  std::uint64_t id = 0;
  for (const Trade& each : trades) {
    // Set before the command is sent, since the engine may ask for its quote as soon as the
    // command arrives.
    price = each.usdt_per_sol;
    ASSERT_TRUE(trade_cmds.try_send({trade::TradeCmd::Trade{each.side, 0.25}}));
    ++id;
    EXPECT_TRUE(wait_until<trade::TradeState>(trade_state,
                                              [id](const trade::TradeState& state) {
                                                // The newest trade stands at the front. Checking its
                                                // id keeps the finished trade before it from being
                                                // taken for this one.
                                                return !state.busy && !state.trades.empty() &&
                                                       state.trades.front().id == id;
                                              }))
        << "trade " << id << " never ended";
    EXPECT_EQ(trade_state.current().trades.front().status, each.status) << "trade " << id;
  }

  // Only the honest trade asked for its swap and was simulated; nothing was sent.
  const std::vector<test_support::FakeRequest> requests = jupiter.requests();
  // One swap request for four trades shows that the other three were stopped at the quote, before
  // a transaction was asked for.
  EXPECT_EQ(std::ranges::count_if(requests,
                                  [](const test_support::FakeRequest& request) {
                                    return request.path() == "/swap/v1/swap";
                                  }),
            1);
  const std::vector<std::string> methods = rpc.methods();
  EXPECT_EQ(count_of(methods, "simulateTransaction"), 1u);
  EXPECT_EQ(count_of(methods, "sendTransaction"), 0u);

  { auto closing = std::move(market_cmds); }
  // The thread has to end before the fakes, the price and the environment are destroyed at the end
  // of the test.
  thread.join();
}

}  // namespace
}  // namespace kelvaro::app
