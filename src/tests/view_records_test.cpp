#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/snapshot.hpp"
#include "scanner/scan_snapshot.hpp"
#include "trade/trade_state.hpp"
#include "view_json.hpp"

// The page starts from its own copy of the channels' initial values; the host
// pushes only what differs from them, so both sides must agree. The view's
// test reads the same fixture.
namespace kelvaro::app {
namespace {

nlohmann::json read_fixture(const std::string& name) {
  std::ifstream file(std::filesystem::path(KELVARO_SOURCE_DIR) / "src/components/fixtures" / name);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str());
}

TEST(ViewRecords, TheChannelsInitialValuesAreTheOnesThePageStartsFrom) {
  EXPECT_EQ(nlohmann::json::parse(to_view_json(model::initial_market_snapshot())),
            read_fixture("initial_market.json"));
  EXPECT_EQ(nlohmann::json::parse(to_view_json(trade::TradeState{})),
            read_fixture("initial_trade.json"));
  EXPECT_EQ(nlohmann::json::parse(to_view_json(scanner::ScanSnapshot{})),
            read_fixture("initial_scan.json"));
}

// The page shows a Gate state's badge and sentence as the snapshot carries them.
TEST(ViewRecords, GateStatesTravelWithTheirBadgeAndSentence) {
  model::WatchRow row{.gate = model::GateBadge{.state = model::GateCoinAdded{.deposits_open = true},
                                               .label = "Gate: deposits open",
                                               .text = "Gate added the coin with deposits open"},
                      .symbol = "NEW"};
  EXPECT_EQ(nlohmann::json::parse(to_view_json(row))["gate"], nlohmann::json::parse(R"({
    "kind": 2, "deposits_open": true, "label": "Gate: deposits open",
    "text": "Gate added the coin with deposits open"})"));
  row.gate = model::GateBadge{.state = model::GatePairAdded{}, .label = "a", .text = "b"};
  EXPECT_EQ(nlohmann::json::parse(to_view_json(row))["gate"], nlohmann::json::parse(R"({
    "kind": 3, "opens": null, "label": "a", "text": "b"})"));
  row.gate.reset();
  EXPECT_TRUE(nlohmann::json::parse(to_view_json(row))["gate"].is_null());
}

}  // namespace
}  // namespace kelvaro::app
