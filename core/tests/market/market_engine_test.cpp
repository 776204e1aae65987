/*
 * Drives the engine's list-level functions directly, with a clock that the test moves by hand.
 * start_watchlist() comes first in each test and fills the symbols; feed events or further symbols
 * follow. The results are read in two places: the state kept for each symbol, and the two
 * published sets through which the feeds learn what to watch. Changing the list of symbols by hand
 * does not tell the feeds; publish_symbol_sets() does that and also renews the Jupiter period.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "market/market_engine.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using model::ConnState;
using model::Venue;
using test_support::asset_with_token;
using test_support::event_texts;
using test_support::quote_event;
using test_support::status_event;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the shared texts into plain strings, in order, so that matchers can compare them with
// literals.
std::vector<std::string> names(const model::FeedSymbols& symbols) {
  std::vector<std::string> texts;
  for (const model::SharedText& symbol : symbols) texts.push_back(symbol.str());
  return texts;
}

// Joins symbol and mint, as in "SOL=SOLmint", so one comparison covers both.
std::vector<std::string> token_names(const model::JupiterTokens& tokens) {
  std::vector<std::string> texts;
  for (const auto& [symbol, token] : tokens) texts.push_back(symbol.str() + "=" + token.mint);
  return texts;
}

// quote_event() takes no symbol, so the text is written into the finished event. Bid and ask are
// both `mid`, which lets a test compare the bid with the number it passed.
model::FeedEvent quote_for(const std::string& symbol, double mid, platform::async::Instant at) {
  model::FeedEvent event = quote_event(Venue::OKX, mid, mid, at);
  std::get<model::FeedQuote>(event).symbol = model::SharedText(symbol);
  return event;
}

// The order of the members matters: the directory and the clock are needed to build `under_test_`,
// and `engine_` refers into it.
class MarketEngineTest : public ::testing::Test {
 protected:
  test_support::ScratchDir dir_;
  std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();
  test_support::EngineUnderTest under_test_ =
      test_support::engine_under_test(dir_ / "watchlist.json", clock_);
  MarketEngine& engine_ = under_test_.engine;
};

TEST_F(MarketEngineTest, StartSelectsTheFirstSymbolAndTellsTheFeeds) {
  start_watchlist(engine_, {model::Asset{.symbol = "BTC"}, asset_with_token("SOL")});
  ASSERT_TRUE(engine_.selected);
  EXPECT_EQ(engine_.selected->str(), "BTC");
  EXPECT_TRUE(under_test_.feed_symbols.has_changed());
  // The exchange feeds get both symbols, but Jupiter gets only the one that has a token.
  EXPECT_THAT(names(under_test_.feed_symbols.current()), ElementsAre("BTC", "SOL"));
  EXPECT_THAT(token_names(under_test_.jupiter_tokens.current()), ElementsAre("SOL=SOLmint"));
  EXPECT_FALSE(engine_.symbols[0].gate);
  EXPECT_EQ(engine_.symbols[1].asset, asset_with_token("SOL"));
}

TEST_F(MarketEngineTest, StartWithNothingSelectsNothingAndStillPublishes) {
  start_watchlist(engine_, {});
  EXPECT_FALSE(engine_.selected);
  // Even an empty list is published, so feeds waiting for a change are woken.
  EXPECT_TRUE(under_test_.feed_symbols.has_changed());
  EXPECT_TRUE(under_test_.jupiter_tokens.has_changed());
  EXPECT_THAT(under_test_.feed_symbols.current(), IsEmpty());
}

TEST_F(MarketEngineTest, StatusReachesEverySymbolAndALaterSymbolInheritsIt) {
  start_watchlist(engine_, {model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "ETH"}});
  on_feed_event(engine_, status_event(Venue::Binance, ConnState::Connected));
  on_feed_event(engine_, status_event(Venue::Gate, ConnState::Reconnecting));
  for (const SymbolState& state : engine_.symbols) {
    // The newest line comes first, so Gate's later status stands above Binance's.
    EXPECT_THAT(event_texts(state),
                ElementsAre("Gate disconnected, reconnecting", "Binance connected"));
  }
  // Moves the clock away from the moment Binance connected, so the check below can tell the two
  // instants apart.
  clock_->advance(5s);
  add_symbol_state(engine_, model::Asset{.symbol = "SOL"});
  const SymbolState& added = engine_.symbols.back();
  EXPECT_THAT(event_texts(added),
              ElementsAre("Gate disconnected, reconnecting", "Binance connected"));
  // The inherited connection counts from when the symbol was added, not from when the venue
  // connected five seconds earlier.
  EXPECT_EQ(added.venues[model::venue_index(Venue::Binance)].connected_since, clock_->mono_now());
  EXPECT_EQ(added.venues[model::venue_index(Venue::Gate)].conn, ConnState::Reconnecting);
  // OKX has reported nothing, so the new symbol keeps the initial state for it.
  EXPECT_EQ(added.venues[model::venue_index(Venue::OKX)].conn, ConnState::Connecting);
}

// A feed of several connections reports each one's state for its own symbols: the others
// keep theirs, and a symbol added later learns its connection's state from the feed.
TEST_F(MarketEngineTest, StatusOfOneConnectionReachesOnlyItsSymbols) {
  start_watchlist(engine_, {model::Asset{.symbol = "SOL"}, model::Asset{.symbol = "BTC"},
                            model::Asset{.symbol = "ETH"}});
  // Builds a status that names its symbols. The statuses of the test above name none and reach the
  // whole list.
  const auto for_symbols = [](ConnState state, std::vector<model::SharedText> symbols) {
    return model::FeedEvent(
        model::FeedStatus{.state = state, .venue = Venue::MEXC, .symbols = std::move(symbols)});
  };
  on_feed_event(engine_, for_symbols(ConnState::Connected, {engine_.symbols[0].name}));
  on_feed_event(engine_, for_symbols(ConnState::Connected,
                                     {engine_.symbols[1].name, engine_.symbols[2].name}));
  on_feed_event(engine_, for_symbols(ConnState::Reconnecting,
                                     {engine_.symbols[1].name, engine_.symbols[2].name}));
  const auto mexc = model::venue_index(Venue::MEXC);
  EXPECT_EQ(engine_.symbols[0].venues[mexc].conn, ConnState::Connected);
  EXPECT_THAT(event_texts(engine_.symbols[0]), ElementsAre("MEXC connected"));
  for (const SymbolState& state : {engine_.symbols[1], engine_.symbols[2]}) {
    EXPECT_EQ(state.venues[mexc].conn, ConnState::Reconnecting);
    EXPECT_THAT(event_texts(state),
                ElementsAre("MEXC disconnected, reconnecting", "MEXC connected"));
  }
  add_symbol_state(engine_, model::Asset{.symbol = "ADA"});
  // Both connections have reported by now, yet the new symbol takes over neither state, because
  // neither report covered the whole venue.
  EXPECT_EQ(engine_.symbols.back().venues[mexc].conn, ConnState::Connecting);
  EXPECT_THAT(event_texts(engine_.symbols.back()), IsEmpty());
  // A text equal to a watched one names it too, as quotes do.
  on_feed_event(engine_, for_symbols(ConnState::Connected, {model::SharedText("ADA")}));
  EXPECT_THAT(event_texts(engine_.symbols.back()), ElementsAre("MEXC connected"));
}

TEST_F(MarketEngineTest, QuoteReachesOnlyTheSymbolOfItsExactText) {
  start_watchlist(engine_, {model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "ETH"}});
  on_feed_event(engine_, quote_for("ETH", 2000, clock_->mono_now()));
  // Matching is case-sensitive, so "btc" does not reach BTC. A symbol outside the list, such as
  // DOGE, is dropped without an error.
  on_feed_event(engine_, quote_for("btc", 50000, clock_->mono_now()));
  on_feed_event(engine_, quote_for("DOGE", 0.1, clock_->mono_now()));
  const auto okx = model::venue_index(Venue::OKX);
  EXPECT_FALSE(engine_.symbols[0].venues[okx].quote);
  ASSERT_TRUE(engine_.symbols[1].venues[okx].quote);
  EXPECT_EQ(engine_.symbols[1].venues[okx].quote->bid, 2000);
}

TEST_F(MarketEngineTest, JupiterPeriodGrowsWithTheNumberOfTokens) {
  // 30 requests a minute quote one token every 6 s.
  start_watchlist(
      engine_, {asset_with_token("SOL"), model::Asset{.symbol = "BTC"}, asset_with_token("BONK")});
  // Two tokens at 6 s each make 12 s. BTC has no token but carries the same setting.
  for (const SymbolState& state : engine_.symbols) EXPECT_EQ(state.settings.jupiter_every, 12s);
  // Adding a symbol does not work out the period again: ETH keeps the default until the sets are
  // published.
  add_symbol_state(engine_, model::Asset{.symbol = "ETH"});
  EXPECT_EQ(engine_.symbols.back().settings.jupiter_every,
            test_support::test_settings().jupiter_every);

  // Removes SOL, then ETH and BONK from the end, which leaves BTC alone and no token at all.
  engine_.symbols.erase(engine_.symbols.begin());
  engine_.symbols.pop_back();
  engine_.symbols.pop_back();
  publish_symbol_sets(engine_);
  ASSERT_EQ(engine_.symbols.size(), 1u);
  // With no token the period is that of one token, 6 s, and not zero.
  EXPECT_EQ(engine_.symbols[0].settings.jupiter_every, 6s);
  EXPECT_THAT(under_test_.jupiter_tokens.current(), IsEmpty());
}

TEST_F(MarketEngineTest, PublishingAnUnchangedListStillWakesTheFeeds) {
  start_watchlist(engine_, {model::Asset{.symbol = "BTC"}});
  const auto symbols_version = under_test_.feed_symbols.version();
  const auto tokens_version = under_test_.jupiter_tokens.version();
  publish_symbol_sets(engine_);
  // The version rises by exactly one although the contents are the same, so a call counts as news
  // even without a change.
  EXPECT_EQ(under_test_.feed_symbols.version(), symbols_version + 1);
  EXPECT_EQ(under_test_.jupiter_tokens.version(), tokens_version + 1);
}

}  // namespace
}  // namespace kelvaro::market
