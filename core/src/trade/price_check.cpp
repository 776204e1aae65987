/*
 * Holds a quote to the exchanges' own price and refuses it when it is worse by more than the
 * allowed gap. The fresh exchange mids are first reduced to one median, which the caller passes on
 * with the quoted amount to be judged in USDT base units. Only the losing direction counts: a sell
 * that brings more or a buy that costs less passes at any distance. Nothing is kept between calls.
 */
#include "trade/price_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/log/log.hpp"
#include "platform/text/number_text.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::trade {
namespace {

using platform::text::plain_number;

constexpr double kBpsWhole = 10'000;
// 2^64, the first value beyond the 64-bit range.
constexpr double kBeyondUnits = 18446744073709551616.0;

// The bound in base units, computed in the order the rule states it; it may lie beyond 64 bits.
bool beyond_bound(const QuotedUsdt& quoted, double reference_units, std::uint16_t max_gap_bps) {
  // At 10,000 bps the least for a sell is 0; a larger setting would make it negative, which cannot
  // be converted to an unsigned integer. The same cap holds a buy to twice the reference.
  const double gap = std::min<double>(max_gap_bps, kBpsWhole);
  if (quoted.side == TradeSide::Sell) {
    // With 300,000,000 reference units and 50 bps, a sell must bring 298,500,000 and a buy may
    // cost 301,500,000; an amount equal to the bound passes.
    const double least = std::floor(reference_units * (kBpsWhole - gap) / kBpsWhole);
    // The range test comes first because converting a double of 2^64 or more is undefined; no
    // 64-bit amount reaches such a least, so the sell is refused.
    return least >= kBeyondUnits || quoted.units < static_cast<std::uint64_t>(least);
  }
  const double most = std::ceil(reference_units * (kBpsWhole + gap) / kBpsWhole);
  // A most past 64 bits cannot be exceeded, so the buy passes.
  return most < kBeyondUnits && quoted.units > static_cast<std::uint64_t>(most);
}

// How much worse than the exchanges' price the quoted one is, in bps rounded up.
double gap_bps(TradeSide side, double quoted_price, double usdt_per_sol) {
  const double worse =
      side == TradeSide::Sell ? usdt_per_sol - quoted_price : quoted_price - usdt_per_sol;
  // Rounded up so that a gap of 50.2 bps reads as 51, not as the 50 that was allowed.
  return std::ceil(worse * kBpsWhole / usdt_per_sol);
}

}  // namespace

std::optional<ExchangePrice> exchange_price(const model::SolReference& reference,
                                            platform::async::Instant now) {
  std::vector<double> mids;
  mids.reserve(model::kExchangeCount);
  // A mid is already stale at the very instant of its fresh_until.
  for (const std::optional<model::ExchangeMid>& entry : reference.exchanges)
    if (entry && now < entry->fresh_until) mids.push_back(entry->mid);
  if (mids.empty()) return std::nullopt;
  std::ranges::sort(mids);
  // Of 149, 150, 151 and 160 the middle is 2, giving 150.5, so one outlier hardly moves the
  // result.
  const std::size_t middle = mids.size() / 2;
  const double median =
      mids.size() % 2 == 1 ? mids[middle] : (mids[middle - 1] + mids[middle]) * 0.5;
  return ExchangePrice{.usdt_per_sol = median, .exchanges = mids.size()};
}

std::optional<std::string> price_gap_failure(std::uint64_t id, const QuotedUsdt& quoted,
                                             const ExchangePrice& exchanges,
                                             std::uint16_t max_gap_bps) {
  // This price serves the log and the failure text; the verdict compares base units. size_sol must
  // not be zero.
  const double quoted_price =
      static_cast<double>(quoted.units) / jupiter::kUsdtUnitsPerUsdt / quoted.size_sol;
  platform::log::log_info(kTradeLogTarget,
                          "trade #{}: quote {} USDT per SOL, exchanges {} from {} of {}", id,
                          plain_number(quoted_price), plain_number(exchanges.usdt_per_sol),
                          exchanges.exchanges, model::kExchangeCount);
  const double reference_units =
      exchanges.usdt_per_sol * quoted.size_sol * jupiter::kUsdtUnitsPerUsdt;
  if (!beyond_bound(quoted, reference_units, max_gap_bps)) return std::nullopt;
  return fmt::format(
      "quote: {:.2f} USDT per SOL is {:.0f} bps {} the exchanges' {:.2f} (max_price_gap_bps = "
      "{}); nothing was signed",
      quoted_price, gap_bps(quoted.side, quoted_price, exchanges.usdt_per_sol),
      quoted.side == TradeSide::Sell ? "below" : "above", exchanges.usdt_per_sol, max_gap_bps);
}

}  // namespace kelvaro::trade
