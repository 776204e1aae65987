#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "trade/trade_engine.hpp"

// The wallet's SOL and USDT balances in the trade state.
namespace kelvaro::trade {

// Removes every note that starts with "balance:"; the others keep their order.
void drop_balance_notes(std::vector<std::string>& notes);

// With a loaded wallet: reads both balances at once, replaces the last "balance:" note by one
// for this refresh's failure (the SOL error before the USDT one), sets both balances only when
// both were read, and publishes. Without a wallet: nothing at all. Never fails.
boost::asio::awaitable<void> refresh_balance(TradeEngine& engine);

}  // namespace kelvaro::trade
