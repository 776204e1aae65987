/*
 * Checks how a listing candidate becomes a scan row. build_scan_row first decides from the listing
 * time whether there is a row at all, then gathers exchanges, volume, market cap and holders from
 * the scanner's tables and turns them into signals and a score. The helpers for age and spread are
 * tested alone; the other tests fill the tables and call row(), which builds the row afresh for
 * the token ABC.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/time.hpp"
#include "scanner/scan_rows.hpp"
#include "support/scanner/scanner_fixture.hpp"

namespace kelvaro::scanner {
namespace {

constexpr std::int64_t kNow = 1'765'000'000;

std::vector<std::string> signal_texts(const ScanRow& row) {
  std::vector<std::string> texts;
  for (const ScanSignal& signal : row.signals) texts.push_back(signal.text);
  return texts;
}

// Units are cut, not rounded, and hours run up to 48: 172'799 seconds are "47 h" and one more
// makes "2 d". Less than a minute still reads as 1 min. Negative ages use the same steps with
// "in". The last case is the lowest age whose sign can be flipped without overflow.
TEST(AgeText, MinutesHoursAndDaysAgoOrAhead) {
  struct Case {
    std::int64_t age;
    std::string_view text;
  };
  for (const Case& each : std::vector<Case>{
           {0, "1 min ago"},
           {119, "1 min ago"},
           {120, "2 min ago"},
           {3'599, "59 min ago"},
           {3'600, "1 h ago"},
           {172'799, "47 h ago"},
           {172'800, "2 d ago"},
           {2'592'000, "30 d ago"},
           {-90, "in 1 min"},
           {-7'200, "in 2 h"},
           {-31'536'000, "in 365 d"},
           {std::numeric_limits<std::int64_t>::min() + 1, "in 106751991167300 d"},
       })
    EXPECT_EQ(age_text(each.age), each.text) << each.age;
}

// The gap is measured against the middle of the two prices: 2 / 1000 is 20 basis points. Equal
// prices are a valid spread of zero, which is not the same as having none.
TEST(SpreadBps, OnlyForAPositiveBidNotAboveTheAsk) {
  EXPECT_EQ(spread_bps(999.0, 1001.0), 20.0);
  EXPECT_EQ(spread_bps(1.0, 1.0), 0.0);
  EXPECT_EQ(spread_bps(0.0, 1.0), std::nullopt);
  EXPECT_EQ(spread_bps(1.1, 1.0), std::nullopt);
  EXPECT_EQ(spread_bps(std::nullopt, 1.0), std::nullopt);
}

// One token on Gate alone, with the Gate ticker, currency and Alpha token a case gives it.
class ScanRowTest : public ::testing::Test {
 protected:
  // The pair makes Gate one of the token's exchanges. The age of the row comes from the candidate
  // instead, so tests can move the listing time without touching this.
  ScanRowTest() {
    scanner_.tables.binance_spot = {"BTC"};
    scanner_.tables.gate_pairs = {
        {.base = "ABC", .base_name = "Abacus", .quote = "USDT", .buy_start = kNow - 3'600}};
  }

  std::optional<ScanRow> row(std::optional<std::int64_t> listed_at = kNow - 3'600,
                             std::string name = "Abacus") {
    const ListingCandidate candidate{.listed_at = listed_at, .name = std::move(name)};
    // The listed bases are worked out again on each call, so a test may change the tables between
    // two rows.
    return build_scan_row(kNow, scanner_, listed_bases(scanner_), "ABC", candidate);
  }

  test_support::ScannerFixture fixture_{kNow};
  Scanner& scanner_ = fixture_.scanner;
};

// 2'592'000 seconds are exactly 30 days, and the limit itself still gives a row. There is no such
// limit ahead: a token opening in a year has one. A candidate marked old gets none, even with a
// listing time of now.
TEST_F(ScanRowTest, TheThirtyDayWindowEndsExactlyThirtyDaysBack) {
  ASSERT_TRUE(row(kNow - 2'592'000));
  EXPECT_EQ(row(kNow - 2'592'000)->age_text, "30 d ago");
  EXPECT_FALSE(row(kNow - 2'592'001));
  ASSERT_TRUE(row(kNow + 31'536'000));
  EXPECT_EQ(row(kNow + 31'536'000)->age_text, "in 365 d");
  EXPECT_FALSE(row(std::nullopt));
  EXPECT_FALSE(build_scan_row(kNow, scanner_, listed_bases(scanner_), "ABC",
                              {.listed_at = kNow, .old = true}));
}

// The age is now minus the listing time. The first time lies far below what that subtraction can
// take, and the second misses by one, giving 2^63.
TEST_F(ScanRowTest, AnAgeThatDoesNotFitGivesNoRowAndAFarTimeNoListedText) {
  EXPECT_FALSE(row(std::numeric_limits<std::int64_t>::min()));
  EXPECT_FALSE(row(kNow - std::numeric_limits<std::int64_t>::max() - 1));
  // This age fits, so there is a row, but the moment is too far off to write as a calendar date.
  const std::optional<ScanRow> far = row(std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(far);
  EXPECT_EQ(far->listed_text, std::nullopt);
  EXPECT_EQ(far->age_text,
            fmt::format("in {} d", (std::numeric_limits<std::int64_t>::max() - kNow) / 86'400));
}

// A missing ticker counts as zero volume, which makes a listed token thin and costs a point.
// Before its opening a token cannot have traded, so the same zero says nothing against it.
TEST_F(ScanRowTest, AGateTokenWithoutTickerIsThinAndOneOpeningLaterIsNot) {
  const std::optional<ScanRow> listed = row();
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->exchanges, (std::vector<ScanVenue>{{.venue = ScanExchange::Gate}}));
  EXPECT_EQ(listed->volume_usd, 0.0);
  EXPECT_EQ(listed->change_24h, std::nullopt);
  EXPECT_EQ(listed->spread_bps, std::nullopt);
  EXPECT_EQ(listed->listed_text, platform::async::format_local_unix(
                                     kNow - 3'600, platform::async::LocalFormat::DayMonthTime));
  EXPECT_THAT(listed->signals, ::testing::ElementsAre(ScanSignal{"thin: $0 vol", false}));
  EXPECT_EQ(listed->score, -1);
  EXPECT_TRUE(row(kNow + 60)->signals.empty());
}

TEST_F(ScanRowTest, SignalsAtTheirBoundaries) {
  struct Case {
    TickerEntry gate;
    std::optional<std::string> market_cap;
    std::vector<std::string> signals;
    std::int32_t score;
  };
  // A volume of 50'000 gives no signal of its own, so most cases use it to test one other signal
  // alone. The texts are rounded and can seem to contradict the rule: 49'999 is thin yet reads
  // "$50k", and a cap of 1999999 is tiny yet reads "$2.0M". A spread of 995 to 1005 is 10 / 1000,
  // or 100 basis points. In the last case nothing was traded, so neither the change of 500 nor the
  // huge spread counts.
  for (const Case& each : std::vector<Case>{
           {{.volume = 1'000'000}, {}, {"vol $1.0M"}, 2},
           {{.volume = 250'000}, {}, {"vol $250k"}, 1},
           {{.volume = 50'000}, {}, {}, 0},
           {{.volume = 49'999}, {}, {"thin: $50k vol"}, -1},
           {{.volume = 50'000}, "10000000", {"mcap $10.0M"}, 1},
           {{.volume = 50'000}, "100000000", {"mcap $100.0M"}, 2},
           {{.volume = 50'000}, "2000000", {}, 0},
           {{.volume = 50'000}, "1999999", {"tiny mcap $2.0M"}, -1},
           {{.volume = 50'000}, "0", {}, 0},
           {{.volume = 50'000, .bid = 999, .ask = 1001}, {}, {"tight spread 20 bps (0.20 %)"}, 1},
           {{.volume = 50'000, .bid = 995, .ask = 1005}, {}, {"wide spread 100 bps (1.00 %)"}, -1},
           {{.volume = 50'000, .bid = 1, .ask = 1}, {}, {"tight spread 0.0 bps (0.000 %)"}, 1},
           {{.volume = 50'000, .bid = 0, .ask = 1}, {}, {}, 0},
           {{.volume = 50'000, .bid = 2, .ask = 1}, {}, {}, 0},
           {{.volume = 50'000, .change = 100}, {}, {"pumped +100 %"}, -1},
           {{.volume = 50'000, .change = 150.4}, {}, {"pumped +150 %"}, -1},
           {{.volume = 50'000, .change = 99.9}, {}, {}, 0},
           {{.volume = 50'000, .change = -50}, {}, {"dumped -50 %"}, -1},
           {{.volume = 50'000, .change = -62.7}, {}, {"dumped -63 %"}, -1},
           {{.change = 500, .bid = 1, .ask = 3}, {}, {"thin: $0 vol"}, -1},
       }) {
    // Both tables are replaced whole, so nothing carries over from the case before.
    scanner_.tables.gate_tickers = {{"ABC", each.gate}};
    scanner_.tables.gate_currencies = {{"ABC", {.currency = "ABC", .market_cap = each.market_cap}}};
    const std::optional<ScanRow> made = row();
    ASSERT_TRUE(made);
    EXPECT_EQ(signal_texts(*made), each.signals) << ::testing::PrintToString(each.signals);
    EXPECT_EQ(made->score, each.score) << ::testing::PrintToString(each.signals);
  }
}

// Gate and Bybit tie at 500, and the later one, Bybit, gives the change of 2 and the spread of 0.
// The volume is the sum of both.
TEST_F(ScanRowTest, TheMostTradedExchangeGivesChangeAndSpreadTheLastOfEqualOnes) {
  scanner_.tables.gate_tickers = {{"ABC", {.volume = 500, .change = 1, .bid = 1, .ask = 1.1}}};
  scanner_.tables.bybit_tickers = {{"ABC", {.volume = 500, .change = 2, .bid = 1, .ask = 1}}};
  // OKX has a ticker without volume: it adds nothing to the sum but still counts as the third
  // exchange.
  scanner_.tables.okx_tickers = {{"ABC", {.change = 3, .bid = 1, .ask = 1}}};
  // A MEXC ticker alone does not make a listing. If it counted, its 9'000 would take over the
  // change and spread and raise the volume to 10'000.
  scanner_.tables.mexc_tickers = {{"ABC", {.volume = 9'000}}};  // MEXC does not list ABC
  const std::optional<ScanRow> made = row();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->change_24h, 2.0);
  EXPECT_EQ(made->spread_bps, 0.0);
  EXPECT_EQ(made->volume_usd, 1'000.0);
  EXPECT_EQ(made->exchanges.size(), 3u);
  EXPECT_THAT(signal_texts(*made), ::testing::Contains("on Bybit + OKX"));
}

// A readable Alpha cap takes precedence, even "0", which leaves the row without one. The Gate cap
// of 5000000 steps in when the Alpha cap is missing or unreadable. Holders must be a whole number
// that fits 64 unsigned bits: a plus sign is accepted, but "1e4", "10000.0", "-1" and 2^64 give no
// count.
TEST_F(ScanRowTest, AlphaMarketCapHoldersAndName) {
  struct Case {
    std::optional<std::string> alpha_cap;
    std::optional<std::string> holders;
    std::optional<double> mcap;
    std::optional<std::uint64_t> holder_count;
  };
  scanner_.tables.gate_currencies = {{"ABC", {.currency = "ABC", .market_cap = "5000000"}}};
  for (const Case& each : std::vector<Case>{
           {"0", "12345", std::nullopt, 12'345},
           {"n/a", "9999", 5'000'000, 9'999},
           {std::nullopt, "+10000", 5'000'000, 10'000},
           {"30000000", "1e4", 30'000'000, std::nullopt},
           {"30000000", "10000.0", 30'000'000, std::nullopt},
           {"30000000", "-1", 30'000'000, std::nullopt},
           {"30000000", "18446744073709551616", 30'000'000, std::nullopt},
       }) {
    // The token is found by its key "ABC"; the lower-case symbol inside the record plays no part.
    scanner_.tables.alpha_tokens = {{"ABC",
                                     {.symbol = "abc",
                                      .name = "Alpha name",
                                      .marketCap = each.alpha_cap,
                                      .holders = each.holders}}};
    // The empty candidate name lets the Alpha name take its place.
    const std::optional<ScanRow> made = row(kNow - 60, "");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->mcap, each.mcap) << each.alpha_cap.value_or("none");
    EXPECT_EQ(made->holders, each.holder_count) << each.holders.value_or("none");
    EXPECT_EQ(made->name, "Alpha name");
    EXPECT_TRUE(made->on_alpha);
  }
  EXPECT_EQ(row(kNow - 60, "").value().signals.at(0), (ScanSignal{"Binance Alpha", true}));
}

// 12345 holders are cut to whole thousands, "12k". The volume of 50'000 keeps the thin signal out
// of the list.
TEST_F(ScanRowTest, HoldersSignalCountsThousands) {
  scanner_.tables.gate_tickers = {{"ABC", {.volume = 50'000}}};
  scanner_.tables.alpha_tokens = {{"ABC", {.symbol = "ABC", .name = "", .holders = "12345"}}};
  EXPECT_THAT(signal_texts(row().value()), ::testing::ElementsAre("Binance Alpha", "12k holders"));
}

}  // namespace
}  // namespace kelvaro::scanner
