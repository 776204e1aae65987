/*
 * Fills the scanner's tables by hand and checks which tokens gather_candidates makes of them, with
 * what listing time, name and old mark. Tokens come from the Gate pairs and the MEXC symbols. A
 * MEXC symbol also needs an entry in listing_dates, filed under its full symbol, before it
 * contributes. Tokens on Binance spot and leveraged tokens are left out, and the first tests check
 * the predicates for leveraged tokens and excluded MEXC symbols directly, without a scanner.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scanner/listing_candidates.hpp"
#include "support/scanner/scanner_fixture.hpp"

namespace kelvaro::scanner {
namespace {

using sources::GateCurrency;
using sources::GatePair;
using sources::MexcSymbol;

GatePair gate_pair(std::string base, std::optional<std::string> name, std::int64_t buy_start) {
  return {.base = std::move(base),
          .base_name = std::move(name),
          .quote = "USDT",
          .buy_start = buy_start};
}

// The symbol is the base with "USDT" added, and that is the key a test must use in listing_dates:
// base "Abc" looks for "AbcUSDT". Status and trading flag are set as for a market open to spot
// trading.
MexcSymbol mexc_symbol(std::string base, std::optional<std::string> name,
                       std::optional<std::vector<std::string>> plates = std::nullopt) {
  return {.symbol = base + "USDT",
          .status = "1",
          .baseAsset = base,
          .quoteAsset = "USDT",
          .fullName = std::move(name),
          .isSpotTradingAllowed = true,
          .conceptPlates = std::move(plates)};
}

// Both halves must hold. The symbol has to end in a digit and a capital L or S, with nothing
// required before the digit, so "3L" counts but "L" and "BTC3l" do not. The name has to be empty
// or hold "long" or "short" in whatever case, which is why BTC3L named "Bitcoin" is an ordinary
// token.
TEST(LeveragedToken, DigitThenLOrSAndANameOfLongOrShort) {
  struct Case {
    std::string_view symbol;
    std::string_view name;
    bool leveraged;
  };
  for (const Case& each : std::vector<Case>{
           {"BTC3L", "BTC 3x Long", true},
           {"ETH5S", "", true},
           {"3L", "", true},
           {"ABC3S", "ABC 3x Short", true},
           {"XYZ2L", "LONG", true},
           {"BTC3L", "Bitcoin", false},
           {"ABCL", "Long", false},
           {"L", "", false},
           {"BTC3l", "", false},
           {"BTC3", "", false},
       })
    EXPECT_EQ(is_leveraged_token(each.symbol, each.name), each.leveraged)
        << each.symbol << " " << each.name;
}

// The plate text is matched by case, so "tokenized stocks" does not exclude a market. XYZ2L has no
// name at all, which counts as an empty one and makes it leveraged.
TEST(MexcSymbolExcluded, TokenizedStocksExactlyOrLeveragedTokens) {
  EXPECT_TRUE(mexc_symbol_excluded(mexc_symbol("TSLA", "Tesla", {{"Tokenized Stocks"}})));
  EXPECT_FALSE(mexc_symbol_excluded(mexc_symbol("TSLA", "Tesla", {{"tokenized stocks"}})));
  EXPECT_TRUE(mexc_symbol_excluded(mexc_symbol("XYZ2L", std::nullopt)));
  EXPECT_FALSE(mexc_symbol_excluded(mexc_symbol("XYZ", std::nullopt, {{"Meme"}})));
}

class CandidatesTest : public ::testing::Test {
 protected:
  // fixture_ has to be declared before scanner_: members are initialised in declaration order, and
  // the reference binds to an object inside the fixture.
  test_support::ScannerFixture fixture_{1'700'000'000};
  Scanner& scanner_ = fixture_.scanner;
};

TEST_F(CandidatesTest, GatePairsLeaveOutBinanceSpotLeveragedAndCategorisedCurrencies) {
  scanner_.tables.binance_spot = {"BTC"};
  // BTC falls out as a Binance spot token, ABC3S as a leveraged one and STK through the category
  // in its currency record. NEW has a record without a category and FREE has no record, and
  // neither state counts against a token.
  scanner_.tables.gate_pairs = {gate_pair("BTC", "Bitcoin", 1),
                                gate_pair("ABC3S", "ABC 3x Short", 2), gate_pair("STK", "Stock", 3),
                                gate_pair("NEW", "New", 4), gate_pair("FREE", "Free", 5)};
  scanner_.tables.gate_currencies = {
      {"STK", GateCurrency{.currency = "STK", .category = {"stocks"}}},
      {"NEW", GateCurrency{.currency = "NEW"}},
  };
  EXPECT_EQ(gather_candidates(scanner_),
            (CandidateTable{{"NEW", {.listed_at = 4, .name = "New"}},
                            {"FREE", {.listed_at = 5, .name = "Free"}}}));
}

// Gate may leave a pair's name out: the pair still counts, and a nameless name is an empty one.
TEST_F(CandidatesTest, AGatePairWithoutANameGivesANamelessCandidate) {
  // For the leveraged check a missing name is the same as an empty one, so XYZ3L is dropped while
  // NONAME, with no such ending, stays.
  scanner_.tables.binance_spot = {"BTC"};
  scanner_.tables.gate_pairs = {gate_pair("NONAME", std::nullopt, 7),
                                gate_pair("XYZ3L", std::nullopt, 8)};
  EXPECT_EQ(gather_candidates(scanner_), (CandidateTable{{"NONAME", {.listed_at = 7}}}));
}

// Three times compete for ABC and the smallest, 1'690'000'000 from the MEXC date, becomes
// listed_at. The name is chosen separately: it comes from the first Gate pair, even though neither
// Gate time won.
TEST_F(CandidatesTest, TheEarliestTimeWinsAndGateNamesTheToken) {
  scanner_.tables.binance_spot = {"BTC"};
  scanner_.tables.gate_pairs = {gate_pair("ABC", "Gate name", 1'700'000'000),
                                gate_pair("ABC", "Second pair", 1'710'000'000)};
  scanner_.tables.mexc_symbols = {mexc_symbol("ABC", "MEXC name")};
  scanner_.listing_dates = {{"ABCUSDT", 1'690'000'000}};
  EXPECT_EQ(gather_candidates(scanner_),
            (CandidateTable{{"ABC", {.listed_at = 1'690'000'000, .name = "Gate name"}}}));
}

// A date entry without a value and a missing entry mean different things. OLD has an empty entry,
// so it keeps Gate's time but is marked old. WAIT has no entry, so its MEXC market adds nothing
// and the Gate data stands alone.
TEST_F(CandidatesTest, MexcNeedsADateEntryAndAnOldEntryMarksTheCandidate) {
  scanner_.tables.binance_spot = {"BTC"};
  scanner_.tables.gate_pairs = {gate_pair("OLD", "Old", 1'699'999'000),
                                gate_pair("WAIT", "Waiting", 1'699'999'000)};
  scanner_.tables.mexc_symbols = {
      mexc_symbol("OLD", "Old coin"),   mexc_symbol("WAIT", "Wait"),
      mexc_symbol("Abc", std::nullopt), mexc_symbol("NONAME", std::nullopt),
      mexc_symbol("BTC", "Bitcoin"),    mexc_symbol("TSLA", "Tesla", {{"Tokenized Stocks"}})};
  // BTC and TSLA have dates on purpose: their absence from the result then comes from the
  // exclusion rules and not from a missing date.
  scanner_.listing_dates = {{"OLDUSDT", std::nullopt},
                            {"AbcUSDT", 1'699'000'000},
                            {"NONAMEUSDT", 1'699'500'000},
                            {"BTCUSDT", 1'699'000'000},
                            {"TSLAUSDT", 1'699'000'000}};
  EXPECT_EQ(gather_candidates(scanner_),
            (CandidateTable{
                {"OLD", {.listed_at = 1'699'999'000, .old = true, .name = "Old"}},
                {"WAIT", {.listed_at = 1'699'999'000, .name = "Waiting"}},
                {"Abc", {.listed_at = 1'699'000'000, .name = ""}},
                {"NONAME", {.listed_at = 1'699'500'000, .name = ""}},
            }));
}

// Folding the case would merge the two into one candidate and mix the time and name of unrelated
// tokens.
TEST_F(CandidatesTest, TheSameLettersInAnotherCaseAreAnotherToken) {
  scanner_.tables.binance_spot = {"BTC"};
  scanner_.tables.gate_pairs = {gate_pair("ABC", "Upper", 10)};
  scanner_.tables.mexc_symbols = {mexc_symbol("Abc", "Mixed")};
  scanner_.listing_dates = {{"AbcUSDT", 20}};
  EXPECT_EQ(gather_candidates(scanner_).size(), 2u);
}

}  // namespace
}  // namespace kelvaro::scanner
