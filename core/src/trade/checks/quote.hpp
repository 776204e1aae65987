#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

#include "jupiter/swap.hpp"
#include "platform/error.hpp"
#include "trade/trade_state.hpp"

// What the wallet holds Jupiter's quote to before it asks for the swap: the quote must answer
// the request that was made, and the limit it carries must be no looser than the one the user's
// slippage setting puts on its amount. Every later check measures the swap against these limits.
namespace kelvaro::trade::checks {

// The most a swap may spend, or the least it must bring, in the user's own terms.
struct SwapLimits final {
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  // The quote's own USDT amount in base units: what a sell brings or a buy pays.
  std::uint64_t quoted_usdt = 0;
  // In USDT base units, from the quoted amount and the slippage setting: the least a sell
  // receives, floor(quoted × (10,000 − bps) / 10,000); the most a buy pays,
  // ceil(quoted × (10,000 + bps) / 10,000).
  std::uint64_t usdt_limit = 0;
  // The amount the quote request fixed, in lamports: what a sell spends, what a buy brings.
  std::uint64_t size_lamports = 0;
};

// amount × (10,000 ± bps) / 10,000, rounded down for a least and up for a most, exactly; nothing
// when a most lies beyond 64 bits (a least never exceeds the amount).
std::optional<std::uint64_t> with_slippage(std::uint64_t amount, std::uint16_t bps, bool most);

// Checks that the quote answers what was asked (both mints, the mode and the amount the request
// fixed) and that its "otherAmountThreshold" is no looser than the limit computed from its own
// amount and the slippage that was asked; gives that limit. A quote that asks for more than a
// wallet can hold fails too, since no limit can then be kept exactly.
platform::Result<SwapLimits> quote_limits(const nlohmann::json& quote,
                                          const jupiter::QuoteQuery& asked, TradeSide side,
                                          double size_sol);

}  // namespace kelvaro::trade::checks
