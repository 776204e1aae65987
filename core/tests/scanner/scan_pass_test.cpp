/*
 * Runs scan_pass over tables filled by hand and checks the snapshot it publishes: rows, new marks
 * and log. The scanner remembers symbols and log lines between passes, so the order of calls is
 * the point of most tests. The first announcing pass sets the baseline, and later ones report what
 * differs from it. A pass without announcing rebuilds the rows but writes no lines. Without
 * Binance spot data a pass does nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "scanner/scan_pass.hpp"
#include "support/scanner/scanner_fixture.hpp"

namespace kelvaro::scanner {
namespace {

using ::testing::ElementsAre;

// Listing times are written relative to this moment and the fixture is given the same one, so age
// texts such as "3 h ago" come out the same on each run.
constexpr std::int64_t kNow = 1'765'000'000;

// The log runs from newest to oldest, so expected lists read backwards in time.
std::vector<std::string> log_texts(const ScanSnapshot& snapshot) {
  std::vector<std::string> texts;
  for (const model::LogEntry& entry : snapshot.log) texts.push_back(entry.text);
  return texts;
}

std::vector<std::string> new_symbols(const ScanSnapshot& snapshot) {
  std::vector<std::string> symbols;
  for (const ScanRow& row : snapshot.rows)
    if (row.is_new) symbols.push_back(row.symbol);
  return symbols;
}

class ScanPassTest : public ::testing::Test {
 protected:
  // An empty Binance spot table would stop the pass before it publishes, so each test starts with
  // one token in it.
  ScanPassTest() { scanner_.tables.binance_spot = {"BTC"}; }

  // A Gate token listed `age` seconds ago with that 24-hour volume.
  void list_on_gate(std::string symbol, std::string name, std::int64_t age, double volume = 0) {
    // A negative age puts the start in the future: -7'200 is a token that opens in two hours.
    scanner_.tables.gate_pairs.push_back(
        {.base = symbol, .base_name = std::move(name), .quote = "USDT", .buy_start = kNow - age});
    // With no volume the ticker is left out altogether instead of being stored as zero.
    if (volume > 0) scanner_.tables.gate_tickers[symbol] = {.volume = volume};
  }

  // If the pass publishes nothing, this returns the snapshot of an earlier one, so tests of that
  // case look at the version instead.
  ScanSnapshot pass(bool announce) {
    scan_pass(scanner_, announce);
    return fixture_.reader.current();
  }

  test_support::ScannerFixture fixture_{kNow};
  Scanner& scanner_ = fixture_.scanner;
};

// B, C and D share the score 5, so volume puts B behind the other two. C and D are equal in both
// and keep their input order. A has by far the largest volume but the lowest score, and comes
// last.
TEST(SortScanRows, ScoreThenVolumeLargestFirstStable) {
  std::vector<ScanRow> rows{{.symbol = "A", .volume_usd = 10, .score = 3},
                            {.symbol = "B", .volume_usd = 1, .score = 5},
                            {.symbol = "C", .volume_usd = 2, .score = 5},
                            {.symbol = "D", .volume_usd = 2, .score = 5}};
  sort_scan_rows(rows);
  std::vector<std::string> order;
  for (const ScanRow& row : rows) order.push_back(row.symbol);
  EXPECT_THAT(order, ElementsAre("C", "D", "B", "A"));
}

// AAA is already on Binance futures, yet no line says so: without an earlier pass there is no
// change to report. OPN opens in two hours and still counts toward the 2 tokens.
TEST_F(ScanPassTest, TheFirstAnnouncingPassWritesOnlyTheSummaryAndMarksNothingNew) {
  list_on_gate("AAA", "Alpha", 3'600);
  list_on_gate("OPN", "Opens", -7'200);
  scanner_.tables.binance_futures = {"AAA"};
  const ScanSnapshot first = pass(true);
  EXPECT_THAT(log_texts(first),
              ElementsAre("First scan: 2 tokens listed on Gate or MEXC in the last 30 days are "
                          "not on Binance spot"));
  EXPECT_EQ(first.log.front().kind, model::LogKind::Listing);
  EXPECT_TRUE(new_symbols(first).empty());
  EXPECT_EQ(first.rows.size(), 2u);
}

// AAA belongs to the baseline and is never marked new, while ABC and SOON appear after it and are.
TEST_F(ScanPassTest, NewTokensAreAnnouncedAndStayNewWhileTheyAreRows) {
  list_on_gate("AAA", "Alpha", 3'600);
  pass(true);
  list_on_gate("ABC", "Abacus", 3 * 3'600, 1'200'000);
  scanner_.tables.mexc_symbols = {{.symbol = "ABCUSDT",
                                   .status = "1",
                                   .baseAsset = "ABC",
                                   .quoteAsset = "USDT",
                                   .isSpotTradingAllowed = true}};
  // MEXC dates ABC one hour back and Gate three. The earlier time wins, hence "listed 3 h ago" in
  // the line.
  scanner_.listing_dates = {{"ABCUSDT", kNow - 3'600}};
  list_on_gate("SOON", "", -7'200);
  platform::log::LogCapture capture;
  const ScanSnapshot second = pass(true);
  EXPECT_THAT(log_texts(second),
              ElementsAre("SOON (): new on Gate, opens in 2 h, $0 vol, score 0",
                          "ABC (Abacus): new on Gate, MEXC, listed 3 h ago, $1.2M vol, score 3",
                          "First scan: 1 tokens listed on Gate or MEXC in the last 30 days are "
                          "not on Binance spot"));
  EXPECT_TRUE(capture.contains(
      " INFO kelvaro_core::scanner: scanner: ABC (Abacus): new on Gate, MEXC, listed 3 h ago"));
  EXPECT_THAT(new_symbols(second), ElementsAre("ABC", "SOON"));
  // The new mark outlives the pass that set it, through a rescore and through further announcing
  // passes. The log stays at three lines because a token is announced once.
  EXPECT_THAT(new_symbols(pass(false)), ElementsAre("ABC", "SOON"));
  EXPECT_THAT(new_symbols(pass(true)), ElementsAre("ABC", "SOON"));
  EXPECT_EQ(log_texts(pass(true)).size(), 3u);
}

// The mark goes when the row goes, but the symbol stays remembered. When RET comes back it is
// therefore neither new nor announced, and the log holds just the summary, its first announcement
// and the Binance line.
TEST_F(ScanPassTest, ATokenThatLeavesAndReturnsIsNeitherAnnouncedNorNew) {
  list_on_gate("AAA", "Alpha", 3'600);
  pass(true);
  list_on_gate("RET", "Returns", 60);
  pass(true);
  scanner_.tables.binance_spot.insert("RET");
  EXPECT_THAT(log_texts(pass(true)), ::testing::Contains("RET: now listed on Binance spot"));
  scanner_.tables.binance_spot.erase("RET");
  const ScanSnapshot back = pass(true);
  EXPECT_TRUE(new_symbols(back).empty());
  EXPECT_EQ(back.rows.size(), 2u);
  EXPECT_EQ(back.log.size(), 3u);
}

// CCC gets its line although joining Binance spot removes its row in the same pass, so the
// comparison has to include tokens that were rows before. The further passes add nothing, because
// the tables no longer change.
TEST_F(ScanPassTest, BinanceTakeUpsAreToldOnceEach) {
  list_on_gate("AAA", "Alpha", 3'600);
  list_on_gate("BBB", "Beta", 3'600);
  list_on_gate("CCC", "Gamma", 3'600);
  pass(true);
  scanner_.tables.binance_futures = {"AAA"};
  scanner_.tables.alpha_tokens = {{"BBB", {.symbol = "BBB", .name = "Beta"}}};
  scanner_.tables.binance_spot.insert("CCC");
  EXPECT_THAT(log_texts(pass(true)),
              ElementsAre("CCC: now listed on Binance spot", "BBB: now on Binance Alpha",
                          "AAA: now on Binance futures", ::testing::StartsWith("First scan: 3")));
  EXPECT_EQ(pass(true).log.size(), 4u);
  EXPECT_EQ(pass(false).log.size(), 4u);
}

// A rescore can run before the first announcing pass. It must not count as that pass: it writes no
// summary, and AAA still becomes part of the baseline afterwards.
TEST_F(ScanPassTest, ARescoreBeforeTheFirstAnnouncingPassMarksNothingNew) {
  list_on_gate("AAA", "Alpha", 3'600);
  const ScanSnapshot rescored = pass(false);
  EXPECT_TRUE(rescored.log.empty());
  EXPECT_EQ(rescored.rows.size(), 1u);
  EXPECT_TRUE(new_symbols(rescored).empty());
  EXPECT_TRUE(new_symbols(pass(true)).empty());
}

// An empty baseline is still a baseline. Treating it as "no pass yet" would swallow AAA as known.
TEST_F(ScanPassTest, AFirstPassWithoutRowsMakesEveryLaterRowNew) {
  pass(true);
  list_on_gate("AAA", "Alpha", 3'600);
  EXPECT_THAT(new_symbols(pass(true)), ElementsAre("AAA"));
}

// Rows run from the highest volume, T249, down to T000, and each line goes in front of the last,
// so T000 ends up newest. Of the 250 announcements the 200 newest stay, T000 to T199, and the
// lines for the most traded tokens are the ones cut.
TEST_F(ScanPassTest, ThePassKeepsTheNewest200Lines) {
  pass(true);
  for (int i = 0; i < 250; ++i) list_on_gate(fmt::format("T{:03}", i), "", 3'600, 1'000 + i);
  const ScanSnapshot busy = pass(true);
  ASSERT_EQ(busy.log.size(), 200u);
  EXPECT_THAT(busy.log.front().text, ::testing::StartsWith("T000 (): new on Gate"));
  EXPECT_THAT(busy.log.back().text, ::testing::StartsWith("T199 (): new on Gate"));
}

TEST_F(ScanPassTest, EveryPassPublishesButNoneWithoutBinanceSpot) {
  list_on_gate("AAA", "Alpha", 3'600);
  pass(false);
  pass(false);
  EXPECT_EQ(fixture_.reader.version(), 2u);
  scanner_.tables.binance_spot.clear();
  pass(true);
  pass(false);
  EXPECT_EQ(fixture_.reader.version(), 2u);
  // The announcing pass without spot data must not set the baseline either, or the first real pass
  // would take its tokens for new ones.
  EXPECT_FALSE(scanner_.seen_symbols);
}

}  // namespace
}  // namespace kelvaro::scanner
