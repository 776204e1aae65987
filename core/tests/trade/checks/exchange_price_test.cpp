/*
 * Checks the two steps that hold a Jupiter quote against the exchanges. exchange_price makes one
 * price out of the published order books, or a text that says why there is none; price_gap_failure
 * compares a quote with such a price and gives a text when the quote is worse for the user than
 * the gap allows. Both take the gap in basis points, and the expected texts are built by small
 * helpers, so the cases compare whole messages.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/log/log.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/checks/exchange_price.hpp"

namespace kelvaro::trade::checks {
namespace {

using namespace std::chrono_literals;
using platform::async::Instant;
using test_support::sol_reference_of;

// A quote of 0.25 SOL against the exchanges at 150: the reference is 37,500,000 USDT units.
struct GapCase {
  const char* name;
  TradeSide side;
  std::uint16_t gap_bps;
  std::uint64_t units;
  // Empty when the quote passes; otherwise the whole text of the refusal.
  std::optional<std::string> failure;
};

// The refusal of a sell, which brings too little. The price is rounded to two decimals and the gap
// up to a whole bps: 36,749,999 units are 750,001 short of the reference, about 200.0003 bps, and
// read as 201, so the named gap is above the permitted one.
std::string below(std::string_view quoted, int bps, int gap) {
  return fmt::format(
      "quote: {} USDT per SOL is {} bps below the exchanges' 150.00 (max_price_gap_bps = {}); "
      "nothing was signed",
      quoted, bps, gap);
}
// The refusal of a buy, which costs too much, with the same rounding as a sell's.
std::string above(std::string_view quoted, int bps, int gap) {
  return fmt::format(
      "quote: {} USDT per SOL is {} bps above the exchanges' 150.00 (max_price_gap_bps = {}); "
      "nothing was signed",
      quoted, bps, gap);
}

TEST(PriceGap, AQuoteFailsOnlyBeyondItsBoundOnTheSideThatCostsTheUser) {
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Most bounds are tried in threes, at the bound and one unit to either side, because the bound
  // itself still passes. With a gap of 0, one unit off is about 0.0003 bps: the price still reads
  // 150.00 and only the 1 bps shows the difference.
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
    // The first argument is the trade's number; it appears in the log line but not in the refusal.
    EXPECT_EQ(price_gap_failure(1, quoted, exchanges, c.gap_bps), c.failure) << c.name;
  }
}

// 2^64 - 1 units for 0.25 SOL is about 7.4e13 USDT per SOL, which must still be refused at the
// widest gap. Only the end of the text is compared, since the figures before it are huge.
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

// In USDT units the reference would be 0.25 × 1e306 × 1,000,000 = 2.5e311, beyond the largest
// double of about 1.8e308. The gap must still come out as a finite number, here 10000 bps, as 150
// is next to nothing beside 1e306.
TEST(PriceGap, AQuoteFarBelowAPriceNearTheTopOfTheRangeNamesAFiniteGap) {
  const ExchangePrice exchanges{.usdt_per_sol = 1e306, .exchanges = 2};
  const QuotedUsdt quoted{.side = TradeSide::Sell, .size_sol = 0.25, .units = 37'500'000};
  EXPECT_EQ(price_gap_failure(1, quoted, exchanges, 1000),
            fmt::format("quote: 150.00 USDT per SOL is 10000 bps below the exchanges' {:.2f} "
                        "(max_price_gap_bps = 1000); nothing was signed",
                        1e306));
}

TEST(PriceGap, LogsWhatTheQuoteWasHeldToWhetherItPassesOrNot) {
  // The capture has to exist before the calls whose lines it is asked for.
  platform::log::LogCapture log;
  const ExchangePrice exchanges{.usdt_per_sol = 150.5, .exchanges = 4};
  // 30 USDT for 0.25 SOL is 120 per SOL, about 20 % under 150.5 and so refused; the next quote,
  // 75.25 USDT for 0.5 SOL, is exactly 150.5 and passes. Both must leave a line, so the results
  // are not looked at here.
  price_gap_failure(7, {.side = TradeSide::Sell, .size_sol = 0.25, .units = 30'000'000}, exchanges,
                    200);
  price_gap_failure(8, {.side = TradeSide::Buy, .size_sol = 0.5, .units = 75'250'000}, exchanges,
                    200);
  EXPECT_TRUE(log.contains(
      "kelvaro_core::trade: trade #7: quote 120 USDT per SOL, exchanges 150.5 from 4 of 5"));
  EXPECT_TRUE(log.contains(
      "kelvaro_core::trade: trade #8: quote 150.5 USDT per SOL, exchanges 150.5 from 4 of 5"));
}

// One exchange's book as the market engine publishes it.
struct Book {
  double bid;
  double ask;
};
// A book whose bid equals its ask, so its middle is exactly the given price.
Book at(double mid) {
  return {mid, mid};
}

// Puts each book at its exchange's place in the reference, all fresh until the same instant. An
// empty entry leaves that exchange without a quote.
model::SolReference reference_of(
    const std::array<std::optional<Book>, model::kExchangeCount>& books, Instant fresh_until) {
  model::SolReference reference;
  for (std::size_t exchange = 0; exchange < books.size(); ++exchange)
    if (books[exchange])
      reference.exchanges[exchange] = model::ExchangeQuote{
          .bid = books[exchange]->bid, .ask = books[exchange]->ask, .fresh_until = fresh_until};
  return reference;
}

// The refusal when a single usable book is left; `named` is that exchange with its middle price,
// as in "MEXC 149.50".
std::string only_one(std::string_view named) {
  return fmt::format(
      "only one exchange quoting SOL/USDT ({}); Jupiter's quote is checked against at least two "
      "that agree",
      named);
}
// The refusal when several books are usable but fewer than two lie within the gap. `named` lists
// all the usable ones in exchange order, not just the outliers.
std::string disagreeing(std::string_view named, int gap = 200) {
  return fmt::format(
      "the exchanges disagree on SOL/USDT ({}; max_price_gap_bps = {}); Jupiter's quote is "
      "checked against at least two that agree",
      named, gap);
}

// What the trade engine makes of the published reference at its own now.
struct ReferenceCase {
  const char* name;
  std::array<std::optional<Book>, model::kExchangeCount> books;  // Binance, Bybit, MEXC, Gate, OKX
  // The price with the number of exchanges behind it, or the text of the refusal.
  std::expected<ExchangePrice, std::string> price;
  std::chrono::nanoseconds fresh_for = 1s;  // from now; zero or less is stale
  // Stands last with a default, like the freshness, so that a case names the two only where it
  // departs from them.
  std::uint16_t gap_bps = 200;
};

ExchangePrice agreed(double usdt_per_sol, std::size_t exchanges) {
  return {.usdt_per_sol = usdt_per_sol, .exchanges = exchanges};
}
std::unexpected<std::string> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// The price comes from two medians. The first, over the middles of all usable books, decides who
// agrees: those within the gap of it. The second, over those alone, is the price, and it needs at
// least two. For 150, 151 and 100 at 200 bps the first median is 150 and the margin 3; 100 drops
// out, and the median of 150 and 151 is 150.5 from 2 exchanges.
TEST(ExchangePriceNow, TheMedianOfAtLeastTwoFreshExchangesThatAgree) {
  // A fixed instant instead of the clock's, so that freshness can be tried to the nanosecond: a
  // book fresh until now + 1 ns counts, one fresh until now does not.
  const Instant now = Instant{} + 1h;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::string none(kNoExchangePrice);
  // A book is usable only if it is fresh, both sides are finite, the bid is above zero and the ask
  // is not below the bid. One that fails this is left out of the refusal texts too. Prices near
  // the top of the range are here because 1.5e308 + 1.5e308, or 2e306 × 10,000, is more than a
  // double can hold, and an infinite value on both sides of a comparison would look like
  // agreement.
  const ReferenceCase cases[] = {
      {"no exchange", {}, refused(none)},
      {"every one gone stale", {at(150), at(151), at(152), at(153), at(154)}, refused(none), -1ns},
      {"stale at this very instant",
       {at(150), at(151), at(152), at(153), at(154)},
       refused(none),
       0ns},
      {"one fresh exchange",
       {std::nullopt, std::nullopt, at(149.5)},
       refused(only_one("MEXC 149.50")),
       1ns},
      // Seen live: a buy at 220.22 went through against Binance alone.
      {"only Binance, at 225", {at(225)}, refused(only_one("Binance 225.00"))},
      // Seen live: their mean, 125, let a sell at 123 through.
      {"Binance 150 and OKX 100",
       {at(150), std::nullopt, std::nullopt, std::nullopt, at(100)},
       refused(disagreeing("Binance 150.00, OKX 100.00"))},
      // Seen live: counted as 100.
      {"OKX crossed at 150 / 50 beside Gate",
       {std::nullopt, std::nullopt, std::nullopt, at(100), Book{150, 50}},
       refused(only_one("Gate 100.00"))},
      {"a crossed book alone",
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, Book{150, 50}},
       refused(none)},
      {"a locked book counts", {Book{150, 150}, Book{149, 151}}, agreed(150, 2)},
      {"non-finite sides",
       {Book{nan, 151}, Book{149, inf}, Book{-inf, 150}, Book{inf, inf}, at(150)},
       refused(only_one("OKX 150.00"))},
      {"a zero or negative bid",
       {Book{0, 150}, Book{-1, 150}, at(150)},
       refused(only_one("MEXC 150.00"))},
      {"sides too large to add", {at(1.5e308), at(1.5e308)}, agreed(1.5e308, 2)},
      // Seen live: both products overflowed, the two agreed, and every buy quote passed.
      {"Binance 150 and OKX 2e306",
       {at(150), std::nullopt, std::nullopt, std::nullopt, at(2e306)},
       refused(disagreeing(fmt::format("Binance 150.00, OKX {:.2f}", 2e306)))},
      {"a huge side beside three honest exchanges",
       {at(150), at(151), Book{150, 2e306}, std::nullopt, at(149)},
       agreed(150, 3)},
      {"two far apart near the top of the range",
       {at(1.7e308), at(1e300)},
       refused(disagreeing(fmt::format("Binance {:.2f}, Bybit {:.2f}", 1.7e308, 1e300)))},
      {"two that agree", {at(150), Book{150.5, 151.5}}, agreed(150.5, 2)},
      {"two that disagree",
       {at(150), at(160)},
       refused(disagreeing("Binance 150.00, Bybit 160.00"))},
      {"three far apart",
       {at(100), std::nullopt, at(150), std::nullopt, at(200)},
       refused(disagreeing("Binance 100.00, MEXC 150.00, OKX 200.00"))},
      {"one outlier among three",
       {at(150), at(151), std::nullopt, std::nullopt, at(100)},
       agreed(150.5, 2)},
      {"one outlier among five", {at(150), at(151), at(149), at(152), at(300)}, agreed(150.5, 4)},
      {"two outliers among five", {at(150), at(150), at(149), at(200), at(1)}, agreed(150, 3)},
      {"an odd count", {at(152), at(150), std::nullopt, at(180)}, agreed(151, 2)},
      {"an even count", {at(152), at(149), at(151), std::nullopt, at(150)}, agreed(150.5, 4)},
      // The bound: |mid − median| ÷ median ≤ gap ÷ 10,000, here 2 around 100; 2^-8 is the step.
      {"three at the bound", {at(98), at(100), at(102)}, agreed(100, 3)},
      {"one step under it", {at(98 - 0x1p-8), at(100), at(102)}, agreed(101, 2)},
      {"one step over it", {at(98), at(100), at(102 + 0x1p-8)}, agreed(99, 2)},
      {"two at the bound of their mean", {at(98), at(102)}, agreed(100, 2)},
      {"two a step past it",
       {at(98), at(102 + 0x1p-7)},
       refused(disagreeing("Binance 98.00, Bybit 102.01"))},
      {"no gap: the median's equals", {at(150), at(150), at(150.5)}, agreed(150, 2), 1s, 0},
      {"no gap and no equal",
       {at(150), at(150.5)},
       refused(disagreeing("Binance 150.00, Bybit 150.50", 0)),
       1s,
       0},
      {"the widest gap", {at(150), at(165)}, agreed(157.5, 2), 1s, 1000},
  };
  for (const ReferenceCase& c : cases) {
    // A fresh_for of zero or less puts the end of freshness at or before now, which makes every
    // book of that case stale.
    const std::expected<ExchangePrice, std::string> price =
        exchange_price(reference_of(c.books, now + c.fresh_for), now, c.gap_bps);
    // Stops the test on a mismatch, because below error() may be read only when there is no price,
    // and the price only when there is one.
    ASSERT_EQ(price.has_value(), c.price.has_value()) << c.name;
    if (!price) {
      EXPECT_EQ(price.error(), c.price.error()) << c.name;
      continue;
    }
    // Compared exactly, without a tolerance: the cases use prices whose middles and medians a
    // double holds without rounding.
    EXPECT_EQ(price->usdt_per_sol, c.price->usdt_per_sol) << c.name;
    EXPECT_EQ(price->exchanges, c.price->exchanges) << c.name;
  }
}

TEST(ExchangePriceNow, EachExchangeCountsUntilItsOwnInstant) {
  const Instant now = Instant{} + 1h;
  // Three books at 150, 151 and 160, each with its own end of freshness; only the third's is
  // changed below.
  model::SolReference reference = sol_reference_of({150.0, 151.0, 160.0});
  reference.exchanges[2]->fresh_until = now;
  const std::expected<ExchangePrice, std::string> price = exchange_price(reference, now, 200);
  ASSERT_TRUE(price);
  // Halfway between 150 and 151, the median of the two exchanges that are counted.
  EXPECT_EQ(price->usdt_per_sol, 150.5);
  EXPECT_EQ(price->exchanges, 2u);
}

}  // namespace
}  // namespace kelvaro::trade::checks
