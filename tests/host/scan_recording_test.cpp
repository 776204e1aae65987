/*
 * Ties the JSON the host writes for a scan to the fixture kept with the view. A fixed snapshot is
 * built by hand, turned into text by to_view_json and compared with the file after both are
 * parsed, so spacing and member order may differ but names and values may not.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "copier/view_json.hpp"
#include "scanner/scan_snapshot.hpp"
#include "support/test_files.hpp"

// The page test and the view's tests show a scan as the host pushes it: the
// fixture is the host's own text for these rows. When the records change,
// write the fixture again from the text this test prints.
namespace kelvaro::app {
namespace {

using scanner::ScanExchange;

// The rows differ in what they leave out: NEWT is the fullest, ABC has an exchange without
// figures, ZRO has no signals or volume, and LOW has no listed_text and a negative score. Members
// left out keep their defaults. The texts are not derived from the numbers here, so both must be
// changed together: listed_at is in Unix seconds, and 1'765'882'800 falls at 11:00 UTC, as NEWT's
// listed_text says.
scanner::ScanSnapshot recorded_scan() {
  return {
      .rows =
          {
              {.change_24h = 120.4,
               .spread_bps = 14.2,
               .mcap = 3.4e7,
               .holders = 12'345,
               .symbol = "NEWT",
               .name = "Newton",
               .age_text = "3 h ago",
               .listed_text = "16 Dec 11:00",
               .exchanges = {{2.1e6, 14.2, ScanExchange::Gate}, {3.0e5, 38.0, ScanExchange::Mexc}},
               .signals = {{"Binance futures", true},
                           {"Gate + MEXC", true},
                           {"pumped +120 %", false},
                           {"12k holders", true}},
               .listed_at = 1'765'882'800,
               .volume_usd = 2.4e6,
               .score = 4,
               .on_futures = true,
               .on_alpha = true,
               .is_new = true},
              {.change_24h = 0.0,
               .spread_bps = 45.0,
               .symbol = "ABC",
               .name = "Abc Token",
               .age_text = "5 h ago",
               .listed_text = "16 Dec 09:30",
               .exchanges = {{1.2e6, 45.0, ScanExchange::Gate}, {{}, {}, ScanExchange::Mexc}},
               .signals = {{"Gate + MEXC", true}, {"vol $1.2M", true}},
               .listed_at = 1'765'877'400,
               .volume_usd = 1.2e6,
               .score = 2},
              {.symbol = "ZRO",
               .name = "Zero Layer",
               .age_text = "in 4 h",
               .listed_text = "16 Dec 18:00",
               .exchanges = {{{}, {}, ScanExchange::Gate}},
               .listed_at = 1'765'908'000,
               .score = 0},
              {.change_24h = -35.25,
               .spread_bps = 250.0,
               .symbol = "LOW",
               .name = "Lowcap",
               .age_text = "12 d ago",
               .exchanges = {{9.2e3, 250.0, ScanExchange::Mexc}},
               .signals = {{"vol $9k", false}, {"spread 250 bps", false}},
               .listed_at = 1'764'842'400,
               .volume_usd = 9.2e3,
               .score = -2},
          },
      .errors = {"Bybit tickers: HTTP status 503"},
      .log = {{"14:05:09.120", "New listing: NEWT on Gate, MEXC (score 4)",
               model::LogKind::Listing},
              {"13:20:02.004", "Scan: 4 tokens", model::LogKind::Listing}},
      .last_scan = "14:05:09",
  };
}

TEST(ScanRecording, TheFixtureIsTheHostsTextForTheRecordedScan) {
  const std::string written = to_view_json(recorded_scan());
  // The path starts from a folder the build defines, so the result does not depend on the working
  // directory.
  const std::string recorded = test_support::read_test_file(
      std::filesystem::path(KELVARO_SOURCE_DIR) / "view/fixtures/scan_listings.json");
  // The parser throws on a malformed fixture, which also fails the test. Numbers compare by value,
  // so 2 and 2.0 are equal.
  EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(recorded)) << written;
}

}  // namespace
}  // namespace kelvaro::app
