#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "model/sol_reference.hpp"
#include "platform/async/latest.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::test_support {

// The RPC access of a trade engine to `url`, on a client with that time-out.
trade::rpc::SolanaRpc solana_rpc_at(std::string url,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The exchanges' price as the market engine publishes it: each of `mids` (none for an absent
// exchange) as a book with no spread, fresh until `fresh_until`.
model::SolReference sol_reference_of(
    const std::array<std::optional<double>, model::kExchangeCount>& mids,
    platform::async::Instant fresh_until = platform::async::Instant::max());

// All five exchanges at 150 USDT per SOL, fresh for good: what a trade engine under test holds
// unless a test publishes another reference.
model::SolReference sol_reference_at_150();

struct TradeEngineUnderTest {
  platform::async::LatestReader<trade::TradeState> published;
  // The market engine's end of the engine's `sol_reference`.
  platform::async::LatestWriter<model::SolReference> sol_reference;
  trade::TradeEngine engine;
};

// A trade engine talking to `rpc_url`, keyless to Jupiter at the default addresses, with the
// default settings, "daily.json" in `data_folder`, a fresh keypair when `with_wallet` is set
// and the exchanges at 150 USDT per SOL; and the window's end of its `trade_state`.
TradeEngineUnderTest trade_engine_under_test(
    std::string rpc_url, const std::filesystem::path& data_folder, bool with_wallet,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace kelvaro::test_support
