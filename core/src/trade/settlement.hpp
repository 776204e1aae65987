#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "trade/trade_engine.hpp"
#include "trade/trade_state.hpp"

// What a confirmed swap settled at, read from the confirmed transaction.
namespace kelvaro::trade {

struct Settlement final {
  double fill = 0;     // USDT per SOL received (sell) or paid (buy)
  double fee_sol = 0;  // the network fee
  bool operator==(const Settlement&) const = default;
};

// From a getTransaction result: the wallet's USDT change over the "preTokenBalances" and
// "postTokenBalances" entries of its own USDT account (a missing list counts 0) per SOL, and
// "fee" in lamports as SOL (0 unless a non-negative integer). Nothing without "meta": a reply
// without it tells neither.
std::optional<Settlement> read_settlement(const nlohmann::json& transaction, TradeSide side,
                                          double size_sol, std::string_view wallet);

// Reads the settlement of the confirmed trade into its record's fill and fee: up to five tries,
// a pause after each that finds no transaction yet. A failed call is logged as a warning and
// ends settling; the record then has neither. Fails only when the record is gone.
boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side, double size_sol,
                                                            std::string wallet,
                                                            std::string signature);

}  // namespace kelvaro::trade
