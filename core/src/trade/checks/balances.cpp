/*
 * Compares the last-read balances with a trade's needs, SOL for a sell and USDT for a buy, and
 * returns the refusal text or nothing.
 */
#include "trade/checks/balances.hpp"

#include <fmt/format.h>

#include "jupiter/mints.hpp"
#include "platform/text/number_text.hpp"
#include "trade/amounts.hpp"

namespace kelvaro::trade::checks {

using platform::text::plain_number;

std::optional<std::string> sol_balance_rejection(const TradeState& state, TradeSide side,
                                                 double size_sol) {
  if (side != TradeSide::Sell || !state.sol) return std::nullopt;
  // The reserve comes on top of the size: selling 1.5 SOL with 1.505 in the wallet is refused, as
  // 1.51 is needed.
  if (!(*state.sol < size_sol + kFeeReserveSol)) return std::nullopt;
  return fmt::format("not enough SOL: have {:.4f}, need {} + {} for fees", *state.sol,
                     plain_number(size_sol), plain_number(kFeeReserveSol));
}

std::optional<std::string> usdt_balance_rejection(const TradeState& state,
                                                  const SwapLimits& limits) {
  if (limits.side != TradeSide::Buy || !state.usdt) return std::nullopt;
  // Brings the limit from millionths to the balance's unit: 25000000 becomes 25 USDT.
  const double need = static_cast<double>(limits.usdt_limit) / jupiter::kUsdtUnitsPerUsdt;
  if (!(need > *state.usdt)) return std::nullopt;
  return fmt::format("not enough USDT: have {:.2f}, need up to {:.2f}", *state.usdt, need);
}

}  // namespace kelvaro::trade::checks
