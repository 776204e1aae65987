/*
 * Holds a swap quote to the request it answers and derives the USDT limit for the swap.
 * quote_limits first has the mints, the mode and the fixed SOL amount compared with the request,
 * since the quoted USDT amount means nothing if they differ. It then puts the slippage on that
 * amount through with_slippage and measures the quote's own threshold against the result.
 */
#include "trade/checks/quote.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "platform/json/member.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/failure_texts.hpp"

namespace kelvaro::trade::checks {
namespace {

using nlohmann::json;
using platform::Result;

// The comparison is exact, letter case included. A member that is missing or not a string fails
// before its text is read.
Result<void> check_quote_text(const json& quote, std::string_view member, std::string_view asked) {
  const json* value = platform::json::json_member(quote, member);
  if (value == nullptr || !value->is_string())
    return platform::fail(fmt::format("quote has no {}", member));
  const std::string& read = value->get_ref<const std::string&>();
  if (read == asked) return {};
  return platform::fail(nothing_signed(
      fmt::format("quote: {} is {}, not the {} that was asked", member, read, asked)));
}

Result<void> check_answers_request(const json& quote, const jupiter::QuoteQuery& asked,
                                   TradeSide side) {
  const std::string_view mode = jupiter::mode_text(asked.mode);
  for (const auto& [member, text] :
       {std::pair<std::string_view, std::string_view>{"inputMint", asked.input_mint},
        {"outputMint", asked.output_mint},
        {"swapMode", mode}})
    if (Result<void> answered = check_quote_text(quote, member, text); !answered) return answered;
  // The SOL amount is the side the request fixes, so it must match to the lamport; slippage
  // applies only to the USDT side.
  const std::string_view fixed_member = sol_amount_member(side);
  Result<std::uint64_t> fixed = jupiter::quote_units(quote, fixed_member);
  if (!fixed) return platform::fail(std::move(fixed.error()));
  if (*fixed != asked.amount)
    return platform::fail(nothing_signed(fmt::format("quote: {} is {}, not the {} that was asked",
                                                     fixed_member, *fixed, asked.amount)));
  return {};
}

}  // namespace

// Both roundings go against leniency. For 1,001 at 50 bps, the least is 995.995, held to 995, and
// the most is 1,006.005, held to 1,007.
std::optional<std::uint64_t> with_slippage(std::uint64_t amount, std::uint16_t bps, bool most) {
  using Wide = unsigned __int128;
  // Held to the whole, so that the subtraction below cannot go under zero: 12,000 bps counts as
  // 10,000, which makes the least 0 and the most twice the amount.
  const std::uint64_t share = std::min<std::uint64_t>(bps, kBpsWhole);
  // The product needs more than 64 bits for large amounts, so it is widened before the
  // multiplication.
  const Wide scaled = static_cast<Wide>(amount) * (most ? kBpsWhole + share : kBpsWhole - share);
  const Wide limit = most ? (scaled + kBpsWhole - 1) / kBpsWhole : scaled / kBpsWhole;
  if (limit > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(limit);
}

Result<SwapLimits> quote_limits(const json& quote, const jupiter::QuoteQuery& asked, TradeSide side,
                                double size_sol) {
  if (Result<void> answered = check_answers_request(quote, asked, side); !answered)
    return platform::fail(std::move(answered.error()));
  const bool exact_in = asked.mode == jupiter::SwapMode::ExactIn;
  const std::string_view quoted_member = usdt_amount_member(side);
  Result<std::uint64_t> quoted = jupiter::quote_units(quote, quoted_member);
  if (!quoted) return platform::fail(std::move(quoted.error()));
  Result<std::uint64_t> threshold = jupiter::quote_units(quote, "otherAmountThreshold");
  if (!threshold) return platform::fail(std::move(threshold.error()));
  // The direction follows the asked mode while the quoted member follows the side, so the caller
  // must pair a sell with exact-in and a buy with exact-out.
  const std::optional<std::uint64_t> limit = with_slippage(*quoted, asked.slippage_bps, !exact_in);
  if (!limit)
    return platform::fail(nothing_signed(
        fmt::format("quote: {} {} with max_slippage_bps = {} allows more than a wallet can hold",
                    quoted_member, *quoted, asked.slippage_bps)));
  // A threshold equal to the limit or tighter passes. For 150,000,000 quoted at 50 bps, a sell
  // needs at least 149,250,000 and a buy may state at most 150,750,000.
  if (exact_in ? *threshold < *limit : *threshold > *limit)
    return platform::fail(
        nothing_signed(fmt::format("quote: otherAmountThreshold {} allows more than "
                                   "max_slippage_bps = {}",
                                   *threshold, asked.slippage_bps)));
  // usdt_limit is the limit computed here, even when the quote's threshold is tighter.
  return SwapLimits{.side = side,
                    .size_sol = size_sol,
                    .quoted_usdt = *quoted,
                    .usdt_limit = *limit,
                    .size_lamports = asked.amount};
}

}  // namespace kelvaro::trade::checks
