#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "jupiter/client.hpp"
#include "model/sol_reference.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"
#include "platform/http/client.hpp"
#include "solana/ed25519.hpp"
#include "trade/config.hpp"
#include "trade/daily_usage.hpp"
#include "trade/rpc/solana_rpc.hpp"
#include "trade/trade_state.hpp"

// The trade engine's own state, owned by its task alone, and the operations on it that every
// step of a trade uses.
namespace kelvaro::trade {

// The target of every log line of trading.
inline constexpr std::string_view kTradeLogTarget = "kelvaro_core::trade";

struct TradeEngine final {
  TradeState state;                        // what every publication copies
  std::optional<solana::Keypair> keypair;  // the hot wallet, wiped when dropped
  TradeConfig config;
  rpc::SolanaRpc rpc;  // the endpoint; not the label state.rpc
  DailyUsage daily;
  std::filesystem::path daily_file;  // where `daily` is kept: "daily.json" in the data folder
  jupiter::SharedJupiterClient jupiter;
  platform::http::HttpClient client;  // shared by the Jupiter requests and `rpc`
  platform::async::LatestWriter<TradeState> writer;
  // The exchanges' SOL/USDT price as the market engine last published it, judged fresh at
  // `clock`'s now: the two engines run on one clock.
  platform::async::LatestReader<model::SolReference> sol_reference;
  std::uint64_t next_id = 1;  // the number of the next trade
  // What a trade's pauses sleep on and its waits read the time from; tests give one whose
  // sleeps pass at once.
  platform::async::SharedClock clock = platform::async::system_clock();
};

// The running trade's record is always in the list: it was put in front before the list was
// cut, and nothing else removes records while a trade runs. Its absence is this error, which
// ends the engine's task.
inline constexpr std::string_view kRecordLost = "record exists while its swap runs";

// Replaces the value of `trade_state` with a copy of the state; never waits, never fails.
void publish_trade_state(TradeEngine& engine);

// The record of trade `id` (never null), or kRecordLost.
platform::Result<TradeRecord*> trade_record_mut(TradeEngine& engine, std::uint64_t id);

// Sets the record's status (an earlier message goes with the old status), logs a final status
// as "trade #{}: {}" and publishes; kRecordLost, with nothing logged or published, when the
// record is gone.
platform::Result<void> set_trade_status(TradeEngine& engine, std::uint64_t id, TradeStatus status);

}  // namespace kelvaro::trade
