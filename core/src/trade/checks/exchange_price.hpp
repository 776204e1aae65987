#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/sol_reference.hpp"
#include "platform/async/time.hpp"
#include "trade/trade_state.hpp"

// Jupiter's quote held to the market before the swap is asked for. Every later check measures
// the swap against the quote, so only this one catches a quote that is itself far from the
// price: it is held to the exchanges' own SOL/USDT price.
namespace kelvaro::trade::checks {

// Why a trade is refused, before the quote and again once it is back, while no exchange has a
// fresh quote that counts.
inline constexpr std::string_view kNoExchangePrice =
    "no fresh exchange price for SOL/USDT to check Jupiter's quote against";

// The exchanges' price at one instant.
struct ExchangePrice final {
  double usdt_per_sol = 0;    // the median mid of the exchanges that agree
  std::size_t exchanges = 0;  // how many agree
};

// The exchanges' price at `now`, made so that no single exchange can move it:
// - a quote counts while it is fresh and 0 < bid ≤ ask, both finite; its mid is (bid + ask) / 2;
// - with m the median of the counted mids (the mean of the middle two for an even count), an
//   exchange agrees when |mid − m| ÷ m ≤ max_gap_bps ÷ 10,000;
// - the price is the median of the mids that agree, and only when at least two do.
// Otherwise its error is the trade's Rejected text, naming the counted exchanges' mids, so that
// the user sees which exchange is off.
std::expected<ExchangePrice, std::string> exchange_price(const model::SolReference& reference,
                                                         platform::async::Instant now,
                                                         std::uint16_t max_gap_bps);

// The USDT side of a quote.
struct QuotedUsdt final {
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  std::uint64_t units = 0;  // base units a sell brings or a buy pays
};

// Holds trade `id`'s quote to the exchanges' price r, with size s and gap g = max_gap_bps, in
// USDT base units: a sell fails below floor(r × s × 10^6 × (10,000 − g) / 10,000), a buy above
// ceil(r × s × 10^6 × (10,000 + g) / 10,000); a quote at the bound, or better than r, passes.
// Both prices go to the log either way, so that a user can see how close a passing quote came.
// Gives the trade's Failed text, the gap rounded up to whole bps, or nothing when it passes.
std::optional<std::string> price_gap_failure(std::uint64_t id, const QuotedUsdt& quoted,
                                             const ExchangePrice& exchanges,
                                             std::uint16_t max_gap_bps);

}  // namespace kelvaro::trade::checks
