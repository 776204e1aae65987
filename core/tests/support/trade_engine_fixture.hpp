#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/async/latest.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::testing {

// A trade engine talking to `rpc_url`, keyless to Jupiter at the default addresses, with the
// default settings, "daily.json" in `data_folder`, and a fresh keypair when `with_wallet` is
// set; and the window's end of its `trade_state`.
// The RPC access of a trade engine to `url`, on a client with that time-out.
trade::rpc::SolanaRpc solana_rpc_at(std::string url,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

struct TradeEngineUnderTest {
  platform::async::LatestReader<trade::TradeState> published;
  trade::TradeEngine engine;
};

TradeEngineUnderTest trade_engine_under_test(
    std::string rpc_url, const std::filesystem::path& data_folder, bool with_wallet,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kelvaro::testing
