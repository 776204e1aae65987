#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "jupiter/client.hpp"
#include "platform/ed25519.hpp"
#include "platform/http_client.hpp"
#include "platform/latest.hpp"
#include "trade/config.hpp"
#include "trade/daily_usage.hpp"
#include "trade/rpc/solana_rpc.hpp"
#include "trade/trade_state.hpp"

// The trade engine's own state, owned by its task alone, and the operations on it that every
// step of a trade uses.
namespace kelvaro::trade {

struct TradeEngine final {
  TradeState state;                          // what every publication copies
  std::optional<platform::Keypair> keypair;  // the hot wallet, wiped when dropped
  TradeConfig config;
  rpc::SolanaRpc rpc;  // the endpoint; not the label state.rpc
  DailyUsage daily;
  std::filesystem::path daily_file;  // where `daily` is kept: "daily.json" in the data folder
  jupiter::SharedJupiterClient jupiter;
  platform::HttpClient client;  // shared by the Jupiter requests and `rpc`
  platform::LatestWriter<TradeState> writer;
  std::uint64_t next_id = 1;  // the number of the next trade
};

// Replaces the value of `trade_state` with a copy of the state; never waits, never fails.
void publish_trade_state(TradeEngine& engine);

// The record of trade `id`. The running trade's record is always in the list; its absence ends
// the engine's task with "record exists while its swap runs" (thrown as std::logic_error).
TradeRecord& trade_record_mut(TradeEngine& engine, std::uint64_t id);

// Sets the record's status (an earlier message goes with the old status), logs a final status
// as "trade #{}: {}" and publishes.
void set_trade_status(TradeEngine& engine, std::uint64_t id, TradeStatus status);

}  // namespace kelvaro::trade
