#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/log/log.hpp"
#include "support/trade_engine_fixture.hpp"
#include "trade/price_check.hpp"

namespace kelvaro::trade {
namespace {

using namespace std::chrono_literals;
using platform::async::Instant;
using testing::sol_reference_of;

// A quote of 0.25 SOL against the exchanges at 150: the reference is 37,500,000 USDT units.
struct GapCase {
  const char* name;
  TradeSide side;
  std::uint16_t gap_bps;
  std::uint64_t units;
  std::optional<std::string> failure;
};

std::string below(std::string_view quoted, int bps, int gap) {
  return fmt::format(
      "quote: {} USDT per SOL is {} bps below the exchanges' 150.00 (max_price_gap_bps = {}); "
      "nothing was signed",
      quoted, bps, gap);
}
std::string above(std::string_view quoted, int bps, int gap) {
  return fmt::format(
      "quote: {} USDT per SOL is {} bps above the exchanges' 150.00 (max_price_gap_bps = {}); "
      "nothing was signed",
      quoted, bps, gap);
}

TEST(PriceGap, AQuoteFailsOnlyBeyondItsBoundOnTheSideThatCostsTheUser) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const GapCase cases[] = {
      // The default gap: a sell brings at least 36,750,000, a buy pays at most 38,250,000.
      {"sell at the bound", TradeSide::Sell, 200, 36'750'000, std::nullopt},
      {"sell one unit inside", TradeSide::Sell, 200, 36'750'001, std::nullopt},
      {"sell one unit outside", TradeSide::Sell, 200, 36'749'999, below("147.00", 201, 200)},
      {"buy at the bound", TradeSide::Buy, 200, 38'250'000, std::nullopt},
      {"buy one unit inside", TradeSide::Buy, 200, 38'249'999, std::nullopt},
      {"buy one unit outside", TradeSide::Buy, 200, 38'250'001, above("153.00", 201, 200)},
      {"sell 20 % low", TradeSide::Sell, 200, 30'000'000, below("120.00", 2000, 200)},
      {"buy 20 % high", TradeSide::Buy, 200, 45'000'000, above("180.00", 2000, 200)},
      {"sell for nothing", TradeSide::Sell, 200, 0, below("0.00", 10000, 200)},
      // No gap at all: only the reference itself passes.
      {"sell at the reference", TradeSide::Sell, 0, 37'500'000, std::nullopt},
      {"sell one unit under it", TradeSide::Sell, 0, 37'499'999, below("150.00", 1, 0)},
      {"buy at the reference", TradeSide::Buy, 0, 37'500'000, std::nullopt},
      {"buy one unit over it", TradeSide::Buy, 0, 37'500'001, above("150.00", 1, 0)},
      // The hard limit: 33,750,000 and 41,250,000.
      {"sell at the widest bound", TradeSide::Sell, 1000, 33'750'000, std::nullopt},
      {"sell past the widest", TradeSide::Sell, 1000, 33'749'999, below("135.00", 1001, 1000)},
      {"buy at the widest bound", TradeSide::Buy, 1000, 41'250'000, std::nullopt},
      {"buy past the widest", TradeSide::Buy, 1000, 41'250'001, above("165.00", 1001, 1000)},
      // Better than the exchanges always passes.
      {"sell above the market", TradeSide::Sell, 0, 45'000'000, std::nullopt},
      {"sell of every unit", TradeSide::Sell, 0, most, std::nullopt},
      {"buy below the market", TradeSide::Buy, 0, 30'000'000, std::nullopt},
      {"buy for nothing", TradeSide::Buy, 0, 0, std::nullopt},
  };
  const ExchangePrice exchanges{.usdt_per_sol = 150, .exchanges = 5};
  for (const GapCase& c : cases) {
    const QuotedUsdt quoted{.side = c.side, .size_sol = 0.25, .units = c.units};
    EXPECT_EQ(price_gap_failure(1, quoted, exchanges, c.gap_bps), c.failure) << c.name;
  }
}

TEST(PriceGap, ABuyOfEveryUnitFails) {
  const QuotedUsdt quoted{
      .side = TradeSide::Buy, .size_sol = 0.25, .units = std::numeric_limits<std::uint64_t>::max()};
  const std::optional<std::string> failure =
      price_gap_failure(1, quoted, {.usdt_per_sol = 150, .exchanges = 5}, 1000);
  ASSERT_TRUE(failure);
  EXPECT_THAT(*failure, ::testing::EndsWith(
                            "bps above the exchanges' 150.00 (max_price_gap_bps = 1000); nothing "
                            "was signed"));
}

TEST(PriceGap, LogsWhatTheQuoteWasHeldToWhetherItPassesOrNot) {
  platform::log::LogCapture log;
  const ExchangePrice exchanges{.usdt_per_sol = 150.5, .exchanges = 4};
  price_gap_failure(7, {.side = TradeSide::Sell, .size_sol = 0.25, .units = 30'000'000}, exchanges,
                    200);
  price_gap_failure(8, {.side = TradeSide::Buy, .size_sol = 0.5, .units = 75'250'000}, exchanges,
                    200);
  EXPECT_TRUE(log.contains(
      "kelvaro_core::trade: trade #7: quote 120 USDT per SOL, exchanges 150.5 from 4 of 5"));
  EXPECT_TRUE(log.contains(
      "kelvaro_core::trade: trade #8: quote 150.5 USDT per SOL, exchanges 150.5 from 4 of 5"));
}

// What the trade engine makes of the published reference at its own now.
struct ReferenceCase {
  const char* name;
  std::array<std::optional<double>, model::kExchangeCount> mids;
  std::chrono::nanoseconds fresh_for;  // from now; zero or less is stale
  std::optional<double> price;
  std::size_t exchanges;
};

TEST(ExchangePriceNow, TheMedianOfTheExchangesStillFresh) {
  const Instant now = Instant{} + 1h;
  const ReferenceCase cases[] = {
      {"no exchange", {}, 1s, std::nullopt, 0},
      {"every one gone stale", {150.0, 151.0, 152.0, 153.0, 154.0}, -1ns, std::nullopt, 0},
      {"stale at this very instant", {150.0, 151.0, 152.0, 153.0, 154.0}, 0ns, std::nullopt, 0},
      {"one fresh exchange", {std::nullopt, std::nullopt, 149.5}, 1ns, 149.5, 1},
      {"an odd count", {152.0, 150.0, std::nullopt, 180.0}, 1s, 152.0, 3},
      {"an even count", {152.0, 149.0, 151.0, std::nullopt, 150.0}, 1s, 150.5, 4},
      {"all five", {150.0, 150.0, 149.0, 200.0, 1.0}, 1s, 150.0, 5},
  };
  for (const ReferenceCase& c : cases) {
    const std::optional<ExchangePrice> price =
        exchange_price(sol_reference_of(c.mids, now + c.fresh_for), now);
    ASSERT_EQ(price.has_value(), c.price.has_value()) << c.name;
    if (!price) continue;
    EXPECT_EQ(price->usdt_per_sol, *c.price) << c.name;
    EXPECT_EQ(price->exchanges, c.exchanges) << c.name;
  }
}

TEST(ExchangePriceNow, EachExchangeCountsUntilItsOwnInstant) {
  const Instant now = Instant{} + 1h;
  model::SolReference reference = sol_reference_of({150.0, 160.0});
  reference.exchanges[1]->fresh_until = now;
  const std::optional<ExchangePrice> price = exchange_price(reference, now);
  ASSERT_TRUE(price);
  EXPECT_EQ(price->usdt_per_sol, 150.0);
  EXPECT_EQ(price->exchanges, 1u);
}

}  // namespace
}  // namespace kelvaro::trade
