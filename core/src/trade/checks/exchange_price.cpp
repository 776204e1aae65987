#include "trade/checks/exchange_price.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "jupiter/mints.hpp"
#include "model/venue.hpp"
#include "platform/log/log.hpp"
#include "platform/text/number_text.hpp"
#include "trade/amounts.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::text::plain_number;

// The bound in base units, computed in the order the rule states it; it may lie beyond 64 bits,
// and a product beyond the range of a double is infinite, beyond them too.
bool beyond_bound(const QuotedUsdt& quoted, double reference_units, std::uint16_t max_gap_bps) {
  const double gap = std::min<double>(max_gap_bps, kBpsWhole);
  if (quoted.side == TradeSide::Sell) {
    const double least = std::floor(reference_units * (kBpsWhole - gap) / kBpsWhole);
    return !(least < kBeyond64Bits) || quoted.units < static_cast<std::uint64_t>(least);
  }
  const double most = std::ceil(reference_units * (kBpsWhole + gap) / kBpsWhole);
  return most < kBeyond64Bits && quoted.units > static_cast<std::uint64_t>(most);
}

// How much worse than the exchanges' price the quoted one is, in bps rounded up. The share comes
// before the bps, so that a price near the top of the range cannot make the text infinite.
double gap_bps(TradeSide side, double quoted_price, double usdt_per_sol) {
  const double worse =
      side == TradeSide::Sell ? usdt_per_sol - quoted_price : quoted_price - usdt_per_sol;
  return std::ceil(worse / usdt_per_sol * kBpsWhole);
}

constexpr std::string_view kTwoMustAgree =
    "Jupiter's quote is checked against at least two that agree";

// Halved before they are added, so that two large finite prices cannot sum beyond the range.
double mean_of_two(double low, double high) {
  return low * 0.5 + high * 0.5;
}

// The middle value, the mean of the middle two for an even count; `mids` is not empty.
double median(std::vector<double> mids) {
  std::ranges::sort(mids);
  const std::size_t middle = mids.size() / 2;
  return mids.size() % 2 == 1 ? mids[middle] : mean_of_two(mids[middle - 1], mids[middle]);
}

struct CountedMid final {
  model::Venue venue;
  double mid = 0;
};

// A crossed, empty or non-finite book says nothing about where the market is.
bool counts(const model::ExchangeQuote& quote, platform::async::Instant now) {
  return now < quote.fresh_until && std::isfinite(quote.bid) && std::isfinite(quote.ask) &&
         0 < quote.bid && quote.bid <= quote.ask;
}

// The mids of the quotes that count at `now`, in venue order.
std::vector<CountedMid> counted_mids(const model::SolReference& reference,
                                     platform::async::Instant now) {
  std::vector<CountedMid> counted;
  counted.reserve(model::kExchangeCount);
  for (std::size_t exchange = 0; exchange < model::kExchangeCount; ++exchange)
    if (const std::optional<model::ExchangeQuote>& quote = reference.exchanges[exchange];
        quote && counts(*quote, now))
      counted.push_back(
          {.venue = model::kVenues[exchange], .mid = mean_of_two(quote->bid, quote->ask)});
  return counted;
}

// Whether `mid` lies within the gap of `middle`, worked out as shares of `middle` so that no
// product can overflow: as products, a mid of 2e306 beside one of 150 would make both sides
// infinite, and agree. A share too large for a double is infinite and disagrees.
bool agrees(double mid, double middle, std::uint16_t max_gap_bps) {
  return std::abs(mid - middle) / middle <= static_cast<double>(max_gap_bps) / kBpsWhole;
}

// The mids within the gap of the median of them all: an exchange far from the rest is left out
// rather than pulling the price its way, and two that disagree give no price, not their mean.
std::vector<double> agreeing_mids(const std::vector<CountedMid>& counted,
                                  std::uint16_t max_gap_bps) {
  std::vector<double> mids;
  mids.reserve(counted.size());
  for (const CountedMid& each : counted) mids.push_back(each.mid);
  const double middle = median(mids);
  std::erase_if(mids, [&](double mid) { return !agrees(mid, middle, max_gap_bps); });
  return mids;
}

// "Binance 150.00, OKX 100.00".
std::string named_mids(const std::vector<CountedMid>& counted) {
  std::string text;
  for (const CountedMid& each : counted)
    fmt::format_to(std::back_inserter(text), "{}{} {:.2f}", text.empty() ? "" : ", ",
                   model::venue_label(each.venue), each.mid);
  return text;
}

}  // namespace

std::expected<ExchangePrice, std::string> exchange_price(const model::SolReference& reference,
                                                         platform::async::Instant now,
                                                         std::uint16_t max_gap_bps) {
  const std::vector<CountedMid> counted = counted_mids(reference, now);
  if (counted.empty()) return std::unexpected(std::string(kNoExchangePrice));
  if (counted.size() == 1)
    return std::unexpected(fmt::format("only one exchange quoting SOL/USDT ({}); {}",
                                       named_mids(counted), kTwoMustAgree));
  const std::vector<double> agreeing = agreeing_mids(counted, max_gap_bps);
  if (agreeing.size() < 2)
    return std::unexpected(
        fmt::format("the exchanges disagree on SOL/USDT ({}; max_price_gap_bps = {}); {}",
                    named_mids(counted), max_gap_bps, kTwoMustAgree));
  return ExchangePrice{.usdt_per_sol = median(agreeing), .exchanges = agreeing.size()};
}

std::optional<std::string> price_gap_failure(std::uint64_t id, const QuotedUsdt& quoted,
                                             const ExchangePrice& exchanges,
                                             std::uint16_t max_gap_bps) {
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

}  // namespace kelvaro::trade::checks
