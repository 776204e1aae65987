/*
 * Checks the slippage limit that a quote's amount and the user's basis points give, first as bare
 * arithmetic and then through whole trades against a fake Jupiter. Each trade test registers a
 * quote for the GET endpoint, runs a sell or a buy, and compares the resulting status with an
 * exact message or with a successful simulation. A refused quote must stop the trade before a swap
 * transaction is requested, so several tests also count the requests to the swap endpoint. That
 * count runs over the whole test, so the order of the trades within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jupiter/mints.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/checks/quote.hpp"

namespace kelvaro::trade::checks {
namespace {

using nlohmann::json;
using test_support::buy_quote;
using test_support::failed_with;
using test_support::HostileSwap;
using test_support::sell_quote;
using test_support::system_account;
using test_support::usdt_token_account;
using test_support::with_member;

// The limits are exact over the whole unsigned range: a least never wraps below the amount, and a
// most beyond 64 bits is none rather than a wrapped or clipped number.
TEST(QuoteLimits, AreExactOverTheWholeRange) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // With most false the limit is the smallest acceptable output, amount * (10000 - bps) / 10000
  // rounded down; with most true it is the largest acceptable input, amount * (10000 + bps) /
  // 10000 rounded up. An empty limit means the result does not fit in 64 bits.
  struct Case {
    std::uint64_t amount;
    std::uint16_t bps;
    bool most;
    std::optional<std::uint64_t> limit;
  };
  // The amounts around 2^63 would show a signed conversion or a detour through floating point,
  // which cannot hold neighbouring values this large. At 50 bps, 2^63 - 1 gives a least of
  // ...927.965, kept as ...927, and a most of ...686.035, raised to ...687. The pair
  // 18354969227571693149 and ...150 straddles the end of the range: the first comes to ...614.745
  // and rounds up to exactly 2^64 - 1, while the second comes to ...615.75 and would round up to
  // 2^64, so it has no limit.
  const Case cases[] = {
      {kHalf - 1, 50, false, 9'177'255'176'670'501'927u},
      {kHalf, 50, false, 9'177'255'176'670'501'928u},
      {kHalf + 1, 50, false, 9'177'255'176'670'501'929u},
      {kMost, 50, false, 18'354'510'353'341'003'856u},
      {kMost, 0, false, kMost},
      {kHalf - 1, 50, true, 9'269'488'897'039'049'687u},
      {kHalf + 1, 50, true, 9'269'488'897'039'049'689u},
      {18'354'969'227'571'693'149u, 50, true, kMost},
      {18'354'969'227'571'693'150u, 50, true, std::nullopt},
      {kMost, 0, true, kMost},
      {kMost, 1, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_slippage(c.amount, c.bps, c.most), c.limit)
        << c.amount << (c.most ? " most" : " least") << " at " << c.bps;
}

TEST_F(HostileSwap, AQuoteWithoutItsThresholdIsNeverSwapped) {
  // The quote is otherwise a fitting answer to a sale of 0.25 SOL (250000000 lamports), so the
  // missing member is the only cause for refusal.
  json quote = json::parse(test_support::jupiter_sell_quote("250000000", "37500000"));
  quote.erase("otherAmountThreshold");
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(quote.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("quote has no otherAmountThreshold"));
  EXPECT_TRUE(jupiter_requests("/swap/v1/swap").empty());
}

// A quote that answers another request than the one made, or whose own limit is looser than the
// one the slippage setting (50 bps) puts on its amount.
struct QuoteCase {
  const char* name;
  // Also sets the size of the trade: a buy runs for 0.5 SOL, which the quote must give as
  // outAmount 500000000, and a sell for 0.25 SOL, which it must give as inAmount 250000000.
  TradeSide side;
  json quote;
  std::string message;
};

TEST_F(HostileSwap, AQuoteForAnotherSwapOrWithALooserLimitIsNeverSwapped) {
  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  const std::string usdt(jupiter::kUsdtMint);
  const std::string sol(jupiter::kWrappedSolMint);
  const auto asked = [](std::string_view member, std::string_view read, std::string_view wanted) {
    return fmt::format("quote: {} is {}, not the {} that was asked; nothing was signed", member,
                       read, wanted);
  };
  const auto looser = [](std::string_view threshold) {
    return fmt::format(
        "quote: otherAmountThreshold {} allows more than max_slippage_bps = 50; nothing was signed",
        threshold);
  };
  // Each case changes one member of a quote that would otherwise pass, so its message can come
  // from that member alone. A sell fixes the input (ExactIn) and a buy fixes the output
  // (ExactOut), which decides which amount is compared with the request. The other amount sets the
  // limit: 37500000 out gives a least of 37312500, and 70000000 in gives a most of 70350000, so
  // the two closest cases miss by a single unit.
  const QuoteCase cases[] = {
      {"another amount sold", TradeSide::Sell, with_member(sell_quote(), "inAmount", "500000000"),
       asked("inAmount", "500000000", "250000000")},
      {"another amount bought", TradeSide::Buy, with_member(buy_quote(), "outAmount", "50000000"),
       asked("outAmount", "50000000", "500000000")},
      {"another mint bought", TradeSide::Sell, with_member(sell_quote(), "outputMint", usdc),
       asked("outputMint", usdc, usdt)},
      {"another mint paid", TradeSide::Buy, with_member(buy_quote(), "inputMint", usdc),
       asked("inputMint", usdc, usdt)},
      {"another mint sold", TradeSide::Sell, with_member(sell_quote(), "inputMint", usdc),
       asked("inputMint", usdc, sol)},
      {"another mode", TradeSide::Sell, with_member(sell_quote(), "swapMode", "ExactOut"),
       asked("swapMode", "ExactOut", "ExactIn")},
      {"no mode", TradeSide::Buy, with_member(buy_quote(), "swapMode", ""),
       asked("swapMode", "", "ExactOut")},
      {"a sell at 0", TradeSide::Sell, with_member(sell_quote(), "otherAmountThreshold", "0"),
       looser("0")},
      {"a sell just below the least", TradeSide::Sell,
       with_member(sell_quote(), "otherAmountThreshold", "37312499"), looser("37312499")},
      {"a buy at ten times", TradeSide::Buy,
       with_member(buy_quote(), "otherAmountThreshold", "700000000"), looser("700000000")},
      {"a buy just above the most", TradeSide::Buy,
       with_member(buy_quote(), "otherAmountThreshold", "70350001"), looser("70350001")},
  };
  for (const QuoteCase& c : cases) {
    jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(c.quote.dump()));
    // Dry and live runs must fail with the same text, which shows that the quote is judged before
    // the two modes part.
    for (const bool live : {false, true})
      EXPECT_EQ(run(c.side, c.side == TradeSide::Buy ? 0.5 : 0.25, live), failed_with(c.message))
          << c.name << (live ? " live" : " dry");
    expect_nothing_sent(c.name);
  }
  EXPECT_TRUE(jupiter_requests("/swap/v1/swap").empty());
}

// The limit itself is allowed on both sides: these thresholds are one unit away from the ones
// refused above.
TEST_F(HostileSwap, AThresholdAtTheSlippageLimitPasses) {
  jupiter_.on("GET", "/swap/v1/quote",
              test_support::FakeResponse::json(
                  with_member(sell_quote(), "otherAmountThreshold", "37312500").dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote",
              test_support::FakeResponse::json(
                  with_member(buy_quote(), "otherAmountThreshold", "70350000").dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// A quote at the edge of 64 bits: a sell that would bring everything, paid to a stranger, and a
// buy whose most cannot be held. Neither narrows to a number that passes.
TEST_F(HostileSwap, AQuoteAtTheEndOfTheRangeIsNeverSwapped) {
  const std::string everything = std::to_string(std::numeric_limits<std::uint64_t>::max());
  // With the threshold equal to outAmount the quote allows no slippage at all, so it is not looser
  // than the setting and the trade goes on to the swap transaction, where it is refused.
  jupiter_.on("GET", "/swap/v1/quote",
              test_support::FakeResponse::json(
                  with_member(with_member(sell_quote(), "outAmount", everything),
                              "otherAmountThreshold", everything)
                      .dump()));
  // Between the two account lists the wallet loses 250005000 lamports, the 0.25 SOL sold plus
  // 5000, while its USDT account holds 0 in both: the sale brings the wallet nothing.
  answer_wallet(
      json::array({system_account(2'000'000'000), usdt_token_account(wallet(), 0), nullptr}),
      json::array({system_account(1'749'995'000), usdt_token_account(wallet(), 0), nullptr}));
  // The least is 2^64 - 1 less 50 bps, 18354510353341003856, written with USDT's six decimals; the
  // route in the transaction settles for 37312500.
  expect_sell_refused(
      "swap transaction: its route accepts as little as 37.312500 USDT, below the least of "
      "18354510353341.003856; nothing was signed",
      "a sell of everything");

  // Here the amount paid is the open side, and 2^64 - 1 plus 50 bps has no 64-bit value, so the
  // trade ends at the quote even though its threshold equals its amount.
  jupiter_.on(
      "GET", "/swap/v1/quote",
      test_support::FakeResponse::json(with_member(with_member(buy_quote(), "inAmount", everything),
                                                   "otherAmountThreshold", everything)
                                           .dump()));
  for (const bool live : {false, true})
    EXPECT_EQ(run(TradeSide::Buy, 0.5, live),
              failed_with("quote: inAmount 18446744073709551615 with max_slippage_bps = 50 allows "
                          "more than a wallet can hold; nothing was signed"));
  EXPECT_EQ(jupiter_requests("/swap/v1/swap").size(), 2u);  // the sells' only
  expect_nothing_sent("a buy of everything");
}

}  // namespace
}  // namespace kelvaro::trade::checks
