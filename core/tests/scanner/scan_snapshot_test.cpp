/*
 * Checks that scan snapshots compare by their whole content and that the exchange names, order and
 * numbers stay fixed. One filled sample row feeds the comparison tests: the table test copies a
 * snapshot holding it, applies one small change per case and expects the copy to differ. Another
 * test puts special floating-point values into the row, and two more look at an empty snapshot and
 * at the exchange enum. The tests share no state, because the sample is built afresh on each call,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string_view>

#include "scanner/scan_snapshot.hpp"

namespace kelvaro::scanner {
namespace {

// The optional and text fields that a case below resets or clears must be filled here, or that
// case would change nothing. The second venue leaves its volume unset and the second signal its
// flag, so that setting them is a change too.
ScanRow listed_row() {
  return {.change_24h = 12.5,
          .spread_bps = 4.6,
          .mcap = 3e7,
          .holders = 12'345,
          .symbol = "ABC",
          .name = "Abacus",
          .age_text = "3 h ago",
          .listed_text = "16 Dec 09:00",
          .exchanges = {{.volume_usd = 1.2e6, .spread_bps = 4.6, .venue = ScanExchange::Gate},
                        {.venue = ScanExchange::Bybit}},
          .signals = {{.text = "Gate + MEXC", .good = true}, {.text = "thin: $0 vol"}},
          .listed_at = 1'765'875'600,
          .volume_usd = 1.2e6,
          .score = 4,
          .on_futures = true,
          .on_alpha = true,
          .is_new = true};
}

TEST(ScanSnapshot, StartsEmpty) {
  const ScanSnapshot empty;
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_TRUE(empty.errors.empty());
  EXPECT_TRUE(empty.log.empty());
  EXPECT_FALSE(empty.last_scan);
  EXPECT_FALSE(empty.status);
}

// The window redraws only when a snapshot compares unequal, so every field must count.
TEST(ScanSnapshot, AChangeInAnyOneFieldMakesSnapshotsUnequal) {
  const struct {
    std::string_view field;
    std::function<void(ScanSnapshot&)> change;
  } cases[] = {
      {"a signal's good flag", [](ScanSnapshot& s) { s.rows[0].signals[1].good = true; }},
      {"a signal's text", [](ScanSnapshot& s) { s.rows[0].signals[0].text = "Gate"; }},
      {"a venue's volume", [](ScanSnapshot& s) { s.rows[0].exchanges[1].volume_usd = 1; }},
      {"a venue's spread", [](ScanSnapshot& s) { s.rows[0].exchanges[0].spread_bps.reset(); }},
      {"a venue's exchange",
       [](ScanSnapshot& s) { s.rows[0].exchanges[1].venue = ScanExchange::Okx; }},
      {"the change", [](ScanSnapshot& s) { s.rows[0].change_24h = 12.6; }},
      {"the spread", [](ScanSnapshot& s) { s.rows[0].spread_bps.reset(); }},
      {"the market cap", [](ScanSnapshot& s) { s.rows[0].mcap = 3.1e7; }},
      {"the holders", [](ScanSnapshot& s) { s.rows[0].holders = 12'346; }},
      {"the symbol", [](ScanSnapshot& s) { s.rows[0].symbol = "ABD"; }},
      {"the name", [](ScanSnapshot& s) { s.rows[0].name.clear(); }},
      {"the age text", [](ScanSnapshot& s) { s.rows[0].age_text = "4 h ago"; }},
      {"the listed text", [](ScanSnapshot& s) { s.rows[0].listed_text.reset(); }},
      {"the listing time", [](ScanSnapshot& s) { s.rows[0].listed_at += 1; }},
      {"the volume", [](ScanSnapshot& s) { s.rows[0].volume_usd = 1.3e6; }},
      {"the score", [](ScanSnapshot& s) { s.rows[0].score = 5; }},
      {"the futures flag", [](ScanSnapshot& s) { s.rows[0].on_futures = false; }},
      {"the Alpha flag", [](ScanSnapshot& s) { s.rows[0].on_alpha = false; }},
      {"the new flag", [](ScanSnapshot& s) { s.rows[0].is_new = false; }},
      {"the errors",
       [](ScanSnapshot& s) { s.errors.push_back("OKX: error decoding response body"); }},
      {"the log", [](ScanSnapshot& s) { s.log.push_back({.text = "First scan"}); }},
      {"the last scan", [](ScanSnapshot& s) { s.last_scan = "12:00:00"; }},
      {"the status", [](ScanSnapshot& s) { s.status = "Scanning"; }},
  };
  const ScanSnapshot shown{.rows = {listed_row()}};
  // Two snapshots built separately must be equal first. Without this check, an equality that
  // always said no would pass the whole table.
  ASSERT_EQ(shown, ScanSnapshot{.rows = {listed_row()}});
  for (const auto& one : cases) {
    // A fresh copy per case keeps the changes from adding up, so a failure points to the one field
    // named in the message.
    ScanSnapshot changed = shown;
    one.change(changed);
    EXPECT_NE(changed, shown) << one.field;
  }
}

// Numbers compare by value: a NaN differs even from itself, so such a row is always redrawn.
TEST(ScanSnapshot, NumbersCompareByValue) {
  ScanRow row = listed_row();
  // The two zeros differ in their sign bit, so a bytewise comparison would fail here.
  row.change_24h = -0.0;
  ScanRow same = listed_row();
  same.change_24h = 0.0;
  EXPECT_EQ(row, same);
  row.change_24h = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(row, row);
}

TEST(ScanExchange, NamesAndNumbers) {
  EXPECT_EQ(scan_exchange_name(ScanExchange::Gate), "Gate");
  EXPECT_EQ(scan_exchange_name(ScanExchange::Mexc), "MEXC");
  EXPECT_EQ(scan_exchange_name(ScanExchange::Bybit), "Bybit");
  EXPECT_EQ(scan_exchange_name(ScanExchange::Okx), "OKX");
  EXPECT_LT(ScanExchange::Gate, ScanExchange::Mexc);
  EXPECT_LT(ScanExchange::Mexc, ScanExchange::Bybit);
  EXPECT_LT(ScanExchange::Bybit, ScanExchange::Okx);
  // Together with the strict order above, this pins the last number, so inserting an exchange
  // before OKX breaks the test.
  EXPECT_EQ(static_cast<int>(ScanExchange::Okx), 3);
}

}  // namespace
}  // namespace kelvaro::scanner
