/*
 * Compares the JSON of whole model records with fixture files, or with short literals for the Gate
 * states. Both sides are parsed first, so member order, spacing and the spelling of a number do
 * not matter, while a renamed, missing or extra member fails the test. A change to a record's
 * fields therefore needs the matching change in view/fixtures.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "copier/view_json.hpp"
#include "model/snapshot.hpp"
#include "scanner/scan_snapshot.hpp"
#include "trade/trade_state.hpp"

// The page starts from its own copy of the channels' initial values; the host
// pushes only what differs from them, so both sides must agree. The view's
// test reads the same fixture.
namespace kelvaro::app {
namespace {

// A missing file leaves the text empty, and parsing that throws, so the test fails instead of
// comparing with nothing.
nlohmann::json read_fixture(const std::string& name) {
  std::ifstream file(std::filesystem::path(KELVARO_SOURCE_DIR) / "view/fixtures" / name);
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The market starts from a function's result, the other two channels from their records' default
// member values, so changing such a default changes what the page must start with.
TEST(ViewRecords, TheChannelsInitialValuesAreTheOnesThePageStartsFrom) {
  EXPECT_EQ(nlohmann::json::parse(to_view_json(model::initial_market_snapshot())),
            read_fixture("initial_market.json"));
  EXPECT_EQ(nlohmann::json::parse(to_view_json(trade::TradeState{})),
            read_fixture("initial_trade.json"));
  EXPECT_EQ(nlohmann::json::parse(to_view_json(scanner::ScanSnapshot{})),
            read_fixture("initial_scan.json"));
}

// A trade state with every kind of value: the page reads it with the shapes of its model.
TEST(ViewRecords, ATradeStateTravelsInTheShapeThePageReads) {
  using trade::TradeRecord;
  using trade::TradeStatus;
  trade::TradeState state{
      .wallet = {trade::WalletStatus::Loaded{"7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU"}},
      .sol = 2.5,
      .usdt = 12.5,
      .live = true,
      .busy = true,
      .max_trade_sol = 1,
      .max_daily_sol = 5,
      .used_today = 0.75,
      .max_slippage_bps = 50,
      .max_price_gap_bps = 200,
      .jupiter = "keyless · 30 req/min",
      .rpc = "https://mainnet.helius-rpc.com",
      .settings = "/home/u/.local/share/Kelvaro/trade.toml",
      .notes = {"max_trade_sol lowered to 10", "balance: getBalance: Invalid param"},
      .trades = {}};
  // Fills the fields that the three trades share. Quote, fill, fee and signature are set
  // afterwards, and stay at their defaults where a trade has none.
  const auto record = [](std::uint64_t id, std::string time, trade::TradeSide side, double size,
                         bool live, TradeStatus status) {
    TradeRecord made;
    made.id = id;
    made.time = std::move(time);
    made.side = side;
    made.size_sol = size;
    made.live = live;
    made.status = std::move(status);
    return made;
  };
  // back() means the trade just added, so its extra fields must be set before the next push_back.
  // The trades run from newest to oldest. The confirming one has a quote but no fill or fee yet,
  // the confirmed one has all three, and the rejected one has none of them and carries a reason.
  state.trades.push_back(
      record(3, "12:41:07", trade::TradeSide::Buy, 0.25, true, {TradeStatus::Confirming{}}));
  state.trades.back().quoted = 150;
  state.trades.back().signature = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb";
  state.trades.push_back(
      record(2, "12:40:01", trade::TradeSide::Sell, 0.5, true, {TradeStatus::Confirmed{}}));
  state.trades.back().quoted = 151.25;
  state.trades.back().fill = 150.5;
  state.trades.back().fee_sol = 0.000005;
  state.trades.back().signature = "4sGjMW1sUnHzSxGspuhpqLDx6wiyjNtZAMdL4VZHirAn";
  state.trades.push_back(record(1, "12:39:30", trade::TradeSide::Sell, 1.5, false,
                                {TradeStatus::Rejected{"size must be above 0 and at most 1 SOL"}}));
  EXPECT_EQ(nlohmann::json::parse(to_view_json(state)), read_fixture("trade_live.json"));
}

// Every field of the scanner's records reaches the page under the name the view model gives
// it; the view's type check reads the same fixture.
TEST(ViewRecords, AScanRowTravelsWithEveryField) {
  using scanner::ScanExchange;
  // The values include the awkward ones: a negative listed_at and score, an absent listed_text and
  // a spread of -0.0. The Mexc entry names just its venue, so its figures go out as their
  // defaults. The row's volume is entered by hand as the sum of its exchanges, 1,200,000 + 25.5 =
  // 1,200,025.5.
  scanner::ScanSnapshot snapshot{
      .rows = {{
          .change_24h = 150.4,
          .spread_bps = 4.56,
          .mcap = 12'000'000,
          .holders = 15'000,
          .symbol = "NEW",
          .name = "New Token",
          .age_text = "3 h ago",
          .listed_text = std::nullopt,
          .exchanges = {{.volume_usd = 1'200'000, .spread_bps = 4.56, .venue = ScanExchange::Gate},
                        {.venue = ScanExchange::Mexc},
                        {.volume_usd = 25.5, .spread_bps = -0.0, .venue = ScanExchange::Okx}},
          .signals = {{.text = "Binance Alpha", .good = true},
                      {.text = "pumped +150 %", .good = false}},
          .listed_at = -1,
          .volume_usd = 1'200'025.5,
          .score = -2,
          .on_futures = false,
          .on_alpha = true,
          .is_new = true,
      }},
      .errors = {"Bybit: error decoding response body: missing field `list` at $.result (line 1 "
                 "column 12)"},
      .log = {{.time = "12:00:00.125",
               .text = "NEW (New Token): new on Gate, MEXC",
               .kind = model::LogKind::Listing}},
      .last_scan = "12:00:01",
      .status = "Scanning Gate, MEXC, Binance, Bybit and OKX\u2026",
  };
  EXPECT_EQ(nlohmann::json::parse(to_view_json(snapshot)), read_fixture("scan_one_row.json"));
}

// The page shows a Gate state's badge and sentence as the snapshot carries them.
TEST(ViewRecords, GateStatesTravelWithTheirBadgeAndSentence) {
  // The state's kind and members lie beside label and text instead of in an object of their own.
  // kind is the alternative's index, so reordering the states changes what the page reads. Looking
  // at gate alone keeps the test independent of the row's other fields.
  model::WatchRow row{.gate = model::GateBadge{.state = model::GateCoinAdded{.deposits_open = true},
                                               .label = "Gate: deposits open",
                                               .text = "Gate added the coin with deposits open"},
                      .symbol = "NEW"};
  EXPECT_EQ(nlohmann::json::parse(to_view_json(row))["gate"], nlohmann::json::parse(R"({
    "kind": 2, "deposits_open": true, "label": "Gate: deposits open",
    "text": "Gate added the coin with deposits open"})"));
  // An opens that isn't set is written as null, not left out.
  row.gate = model::GateBadge{.state = model::GatePairAdded{}, .label = "a", .text = "b"};
  EXPECT_EQ(nlohmann::json::parse(to_view_json(row))["gate"], nlohmann::json::parse(R"({
    "kind": 3, "opens": null, "label": "a", "text": "b"})"));
  row.gate.reset();
  EXPECT_TRUE(nlohmann::json::parse(to_view_json(row))["gate"].is_null());
}

}  // namespace
}  // namespace kelvaro::app
