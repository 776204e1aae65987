#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jupiter/swap.hpp"
#include "platform/error.hpp"
#include "trade/trade_state.hpp"

// What the wallet holds Jupiter's quote to before it asks for the swap: the quote must answer
// the request that was made, and the limit it carries must be no looser than the one the user's
// slippage setting puts on its amount.
namespace kelvaro::trade {

// The most a swap may spend, or the least it must bring, in the user's own terms.
struct SwapLimits final {
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  // The quote's own USDT amount in base units: what a sell brings ("outAmount") or a buy pays
  // ("inAmount").
  std::uint64_t quoted_usdt = 0;
  // In USDT base units, from the quoted amount and the slippage setting: the least a sell
  // receives, floor(outAmount × (10,000 − bps) / 10,000); the most a buy pays,
  // ceil(inAmount × (10,000 + bps) / 10,000).
  std::uint64_t usdt_limit = 0;
  // The amount the quote request fixed, in lamports: what a sell spends, what a buy brings.
  std::uint64_t size_lamports = 0;
};

// amount × (10,000 ± bps) / 10,000, rounded down for a least and up for a most, exactly; nothing
// when a most lies beyond 64 bits (a least never exceeds the amount).
std::optional<std::uint64_t> with_slippage(std::uint64_t amount, std::uint16_t bps, bool most);

// Checks that the quote answers what was asked ("inputMint", "outputMint", "swapMode", and the
// amount the request fixed: "inAmount" of an exact-input swap, "outAmount" of an exact-output
// one) and that its "otherAmountThreshold" is no looser than the limit computed from its own
// amount and the slippage that was asked; gives that limit. A difference fails with "quote: {}
// is {}, not the {} that was asked; nothing was signed", a looser threshold with "quote:
// otherAmountThreshold {} allows more than max_slippage_bps = {}; nothing was signed", a buy
// whose most lies beyond 64 bits with "quote: inAmount {} with max_slippage_bps = {} allows more
// than a wallet can hold; nothing was signed", and a member that is missing or unreadable with
// "quote has no {}".
platform::Result<SwapLimits> quote_limits(const nlohmann::json& quote,
                                          const jupiter::QuoteQuery& asked, TradeSide side,
                                          double size_sol);

// Base units in whole tokens, exactly: 123450000 with 5 decimals is "1234.50000".
std::string units_text(unsigned __int128 units, std::uint8_t decimals);

// "{what}; nothing was signed": the ending of every refusal before the wallet signs.
std::string nothing_signed(std::string_view what);

}  // namespace kelvaro::trade
