#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jupiter/client.hpp"
#include "market/symbol_state.hpp"
#include "model/asset.hpp"
#include "model/engine_settings.hpp"
#include "model/feed_event.hpp"
#include "model/shared_text.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::market {

// The market engine task's whole state, owned by that task and changed only by it. The two
// writers are all that other tasks see of it.
struct MarketEngine {
  std::vector<SymbolState> symbols{};    // the watchlist in order, one state per symbol text
  std::optional<std::string> adding{};   // the symbol whose token search is running
  std::optional<std::string> message{};  // the watchlist's message line
  model::EngineSettings settings{};      // copied into every new symbol
  jupiter::SharedJupiterClient jupiter;  // token searches and the quote period
  std::set<std::string, std::less<>> gate_in_flight{};  // symbols with a Gate check running
  platform::async::LatestWriter<model::FeedSymbols> feed_symbols;
  platform::async::LatestWriter<model::JupiterTokens> jupiter_tokens;
  std::optional<model::SharedText> selected{};
  // What each venue's feed last reported for all of its symbols (all Connecting, the zero
  // value, at first); every symbol that joins inherits it. A feed that reports for the
  // symbols of each of its connections tells a joining symbol its connection's state itself.
  VenueTable<model::ConnState> venue_states{};
  std::filesystem::path watchlist_file{};  // where save_watchlist writes
  platform::async::SharedClock clock = platform::async::system_clock();
};

// A feed's status reaches the watched symbols it names, or every watched symbol in order when
// it names none, and then it is remembered for later ones.
void on_feed(MarketEngine& engine, const model::FeedStatus& status);
// A quote reaches the first symbol of its text and is dropped when none is watched.
void on_feed(MarketEngine& engine, const model::FeedQuote& quote);
// Either of the two, as the event says.
void on_feed_event(MarketEngine& engine, const model::FeedEvent& event);

// Appends a new symbol, with the connection states its venues were last reported in.
void add_symbol_state(MarketEngine& engine, model::Asset asset);

// Tells the feeds the current watchlist (waking them even when nothing changed) and gives
// every symbol the Jupiter quote period that follows from the number of tokens polled.
void publish_symbol_sets(MarketEngine& engine);

// The start of the engine: the loaded entries in order, the first one selected, the feeds told.
void start_watchlist(MarketEngine& engine, std::vector<model::Asset> assets);

}  // namespace kelvaro::market
