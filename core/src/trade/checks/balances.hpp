#pragma once

#include <optional>
#include <string>

#include "trade/checks/quote.hpp"
#include "trade/trade_state.hpp"

// The wallet's balances as last read, held to what the trade needs. They may be stale or unread,
// so they only spare the user a trade that cannot work; the simulation holds the swap to the
// wallet as it is.
namespace kelvaro::trade::checks {

// Before the quote: a sell needs its size in SOL and the fee reserve. Nothing while SOL is unread.
std::optional<std::string> sol_balance_rejection(const TradeState& state, TradeSide side,
                                                 double size_sol);

// Once the quote is back: a buy needs the most USDT the slippage lets it pay. Nothing while USDT
// is unread.
std::optional<std::string> usdt_balance_rejection(const TradeState& state,
                                                  const SwapLimits& limits);

}  // namespace kelvaro::trade::checks
