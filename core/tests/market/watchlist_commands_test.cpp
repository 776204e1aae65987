/*
 * Drives an engine through the watchlist commands: add, the answer of the token search, remove and
 * select. An add only validates the text and notes the symbol in adding; the symbol joins the list
 * once on_token_lookup delivers the answer, and further adds are refused until then. Each test
 * fills the engine through start_watchlist and then checks what the commands leave behind in the
 * list, the selection, the message line, the published lists or the saved file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "market/watchlist_commands.hpp"
#include "market/watchlist_file.hpp"
#include "platform/log/log.hpp"
#include "support/log_lines.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::market {
namespace {

using test_support::asset_with_token;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the order of the list, so a check with ElementsAre pins the order as well as the names.
std::vector<std::string> watched(const MarketEngine& engine) {
  std::vector<std::string> symbols;
  for (const SymbolState& state : engine.symbols) symbols.push_back(state.name.str());
  return symbols;
}

// Gives the selected name as a plain string, or nullopt with nothing selected, to compare with the
// optional strings of the tables.
std::optional<std::string> selected(const MarketEngine& engine) {
  if (!engine.selected) return std::nullopt;
  return engine.selected->str();
}

class WatchlistCommandsTest : public ::testing::Test {
 protected:
  void watch(std::vector<model::Asset> assets) { start_watchlist(engine_, std::move(assets)); }
  std::string saved() const { return test_support::read_test_file(dir_ / "watchlist.json"); }

  // The order of these members matters. under_test_ is built from dir_ and clock_, and engine_
  // refers into under_test_, so each must stand after what it uses. Destruction runs the other way
  // round, which keeps the folder until the engine is gone.
  test_support::ScratchDir dir_;
  std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
  test_support::EngineUnderTest under_test_ =
      test_support::engine_under_test(dir_ / "watchlist.json", clock_);
  MarketEngine& engine_ = under_test_.engine;
};

// search is expected twice: as the return value of add_symbol and as the content of adding
// afterwards.
struct AddCase {
  std::string typed;
  std::optional<std::string> search;   // the symbol whose search starts
  std::optional<std::string> message;  // the message line afterwards
  std::optional<std::string> selected;
};

// A new symbol clears the earlier message and leaves the selection alone until its answer comes. A
// refused text only changes the message. A symbol already in the list starts no search but becomes
// selected, so "btc" moves the selection from SOL to BTC.
TEST_F(WatchlistCommandsTest, AddValidatesAndStartsOneSearch) {
  const AddCase cases[] = {
      {" $eth ", "ETH", std::nullopt, "SOL"},
      {"", std::nullopt, "Enter a symbol, e.g. BTC", "SOL"},
      {"$$$", std::nullopt, "Enter a symbol, e.g. BTC", "SOL"},
      {"usdt", std::nullopt, "USDT is the quote currency; every asset is priced in it", "SOL"},
      {"BTC-USD", std::nullopt, "\"BTC-USD\" is not a ticker symbol", "SOL"},
      {"btc", std::nullopt, "BTC is already in the list", "BTC"},
  };
  for (const AddCase& c : cases) {
    // Each row needs its own engine, because the search started by the first row would get all
    // later adds refused.
    const auto clock = std::make_shared<test_support::ManualClock>();
    auto under_test = test_support::engine_under_test(dir_ / "unused.json", clock);
    start_watchlist(under_test.engine, {asset_with_token("SOL"), model::Asset{.symbol = "BTC"}});
    // Set beforehand, so that the nullopt expected in the first row proves the message was cleared
    // and not merely never set.
    under_test.engine.message = "an earlier message";
    EXPECT_EQ(add_symbol(under_test.engine, c.typed), c.search) << c.typed;
    EXPECT_EQ(under_test.engine.adding, c.search) << c.typed;
    EXPECT_EQ(under_test.engine.message, c.message) << c.typed;
    EXPECT_EQ(selected(under_test.engine), c.selected) << c.typed;
    EXPECT_THAT(watched(under_test.engine), ElementsAre("SOL", "BTC")) << c.typed;
  }
}

TEST_F(WatchlistCommandsTest, EveryAddIsRefusedWhileASearchRuns) {
  watch({asset_with_token("SOL")});
  ASSERT_EQ(add_symbol(engine_, "eth"), "ETH");
  // The running search is checked before the text: even "" and "usdt" get this message and not
  // their own refusal, and typing ETH again does not start a second search.
  for (const char* typed : {"btc", "", "usdt", "ETH"}) {
    EXPECT_EQ(add_symbol(engine_, typed), std::nullopt);
    EXPECT_EQ(engine_.message, "Still adding the previous symbol");
    EXPECT_EQ(engine_.adding, "ETH");
  }
  // Removes and selections go on meanwhile.
  select_symbol(engine_, "SOL");
  EXPECT_FALSE(engine_.message);
  remove_symbol(engine_, "SOL");
  // Removing the last watched symbol does not cancel the search that is under way.
  EXPECT_EQ(engine_.adding, "ETH");
}

TEST_F(WatchlistCommandsTest, AnswerWithATokenAddsSelectsPublishesAndSaves) {
  watch({asset_with_token("SOL")});
  ASSERT_TRUE(add_symbol(engine_, "bonk"));
  // Opened after the add, so only lines logged while the answer is handled are compared.
  platform::log::LogCapture capture;
  on_token_lookup(engine_, {.symbol = "BONK", .result = asset_with_token("BONK").jupiter});
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("INFO kelvaro_core::market: watching BONK (Jupiter: BONK token)"));
  EXPECT_FALSE(engine_.adding);
  EXPECT_FALSE(engine_.message);
  EXPECT_EQ(selected(engine_), "BONK");
  EXPECT_THAT(watched(engine_), ElementsAre("SOL", "BONK"));
  // The checks below call back(), which is undefined on an empty list, so the test has to stop
  // here if either is empty.
  ASSERT_FALSE(under_test_.jupiter_tokens.current().empty());
  ASSERT_FALSE(under_test_.feed_symbols.current().empty());
  EXPECT_EQ(under_test_.jupiter_tokens.current().back().second, *asset_with_token("BONK").jupiter);
  EXPECT_EQ(under_test_.feed_symbols.current().back(), "BONK");
  EXPECT_EQ(saved(), watchlist_json({asset_with_token("SOL"), asset_with_token("BONK")}));
}

TEST_F(WatchlistCommandsTest, AnswerWithoutATokenAddsTheSymbolForTheExchanges) {
  watch({});
  ASSERT_TRUE(add_symbol(engine_, "btc"));
  platform::log::LogCapture capture;
  // A search that worked but found no token is no failure, so unlike the failed search below it
  // leaves no message.
  on_token_lookup(engine_, {.symbol = "BTC", .result = std::nullopt});
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("INFO kelvaro_core::market: watching BTC (no Solana token)"));
  EXPECT_FALSE(engine_.message);
  EXPECT_EQ(selected(engine_), "BTC");
  // Without a token there is nothing to publish for Jupiter, yet the symbol is still watched and
  // saved.
  EXPECT_THAT(under_test_.jupiter_tokens.current(), IsEmpty());
  EXPECT_EQ(saved(), watchlist_json({model::Asset{.symbol = "BTC"}}));
}

TEST_F(WatchlistCommandsTest, FailedSearchAddsTheSymbolAndSaysWhy) {
  watch({asset_with_token("SOL")});
  ASSERT_TRUE(add_symbol(engine_, "btc"));
  platform::log::LogCapture capture;
  // The context goes in front of the cause, which gives "error sending request: connection
  // refused" in the message.
  on_token_lookup(engine_,
                  {.symbol = "BTC",
                   .result = std::unexpected(
                       platform::Error("connection refused").context("error sending request"))});
  EXPECT_EQ(engine_.message,
            "BTC added without Jupiter: token lookup failed (error sending request: connection "
            "refused)");
  EXPECT_FALSE(engine_.adding);
  // The log line is the same as for a search without a match; the reason for the failure goes to
  // the message line.
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("INFO kelvaro_core::market: watching BTC (no Solana token)"));
  EXPECT_THAT(watched(engine_), ElementsAre("SOL", "BTC"));
  EXPECT_EQ(selected(engine_), "BTC");
}

TEST_F(WatchlistCommandsTest, FailedSaveReplacesTheMessageOfTheAnswer) {
  // An ordinary file standing where a folder is needed makes the save fail.
  test_support::write_test_file(dir_ / "blocker", "");
  auto under_test = test_support::engine_under_test(dir_ / "blocker" / "watchlist.json", clock_);
  start_watchlist(under_test.engine, {});
  ASSERT_TRUE(add_symbol(under_test.engine, "btc"));
  on_token_lookup(under_test.engine,
                  {.symbol = "BTC", .result = std::unexpected(platform::Error("timed out"))});
  ASSERT_TRUE(under_test.engine.message);
  // Both the failed search and the failed save have something to report, and the text of the save
  // is the one that remains. BTC stays in the list even though it is not on disk.
  EXPECT_TRUE(under_test.engine.message->starts_with("could not save the watchlist: "))
      << *under_test.engine.message;
  EXPECT_THAT(watched(under_test.engine), ElementsAre("BTC"));
}

TEST_F(WatchlistCommandsTest, RemovingTheSelectedSymbolSelectsTheFirstLeft) {
  watch({asset_with_token("SOL"), model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "ETH"}});
  // Starting the list selected SOL, its first entry, so ETH must be selected by hand.
  select_symbol(engine_, "ETH");
  engine_.message = "an earlier message";
  // The selection falls to SOL, the first entry left, and not to BTC, the neighbour of the removed
  // one.
  remove_symbol(engine_, "ETH");
  EXPECT_FALSE(engine_.message);
  EXPECT_EQ(selected(engine_), "SOL");
  EXPECT_THAT(watched(engine_), ElementsAre("SOL", "BTC"));
  EXPECT_EQ(saved(), watchlist_json({asset_with_token("SOL"), model::Asset{.symbol = "BTC"}}));

  remove_symbol(engine_, "BTC");  // not selected: the selection stays
  EXPECT_EQ(selected(engine_), "SOL");
  remove_symbol(engine_, "SOL");
  EXPECT_FALSE(engine_.selected);
  // Removing the last symbol writes an empty array and does not delete the file, because a missing
  // file would load as the fallback list.
  EXPECT_EQ(saved(), "[]");
  EXPECT_THAT(under_test_.feed_symbols.current(), IsEmpty());
}

TEST_F(WatchlistCommandsTest, RemovingAnUnwatchedSymbolStillPublishesAndSaves) {
  watch({model::Asset{.symbol = "BTC"}});
  // Read after the list was started, so the rise by exactly 1 comes from the remove alone.
  const auto version = under_test_.feed_symbols.version();
  remove_symbol(engine_, "btc");  // names match exactly
  EXPECT_THAT(watched(engine_), ElementsAre("BTC"));
  EXPECT_EQ(under_test_.feed_symbols.version(), version + 1);
  EXPECT_EQ(saved(), watchlist_json({model::Asset{.symbol = "BTC"}}));
}

TEST_F(WatchlistCommandsTest, SelectingAnUnwatchedSymbolChangesNothing) {
  watch({model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "ETH"}});
  engine_.message = "kept";
  // Unlike add_symbol, select_symbol does not upper-case its argument, so "eth" matches nothing.
  // The earlier message survives too, as only a selection that finds its symbol clears it.
  select_symbol(engine_, "eth");
  EXPECT_EQ(selected(engine_), "BTC");
  EXPECT_EQ(engine_.message, "kept");
  select_symbol(engine_, "ETH");
  EXPECT_EQ(selected(engine_), "ETH");
  EXPECT_FALSE(engine_.message);
}

}  // namespace
}  // namespace kelvaro::market
