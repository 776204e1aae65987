/*
 * Routes feed events to the watched symbols and keeps the feeds informed of the watchlist.
 * Statuses and quotes go to per-symbol state, while a status that names no symbols is also kept in
 * venue_states, from which add_symbol_state brings a newcomer up to date. add_symbol_state does
 * not tell the feeds, so publish_symbol_sets must follow a change to the list, as start_watchlist
 * does once after all its additions.
 */
#include "market/market_engine.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <variant>

#include "market/quote_application.hpp"

namespace kelvaro::market {

void on_feed(MarketEngine& engine, const model::FeedStatus& status) {
  if (!status.symbols) {
    engine.venue_states[model::venue_index(status.venue)] = status.state;
    for (SymbolState& state : engine.symbols) apply_status(state, status, *engine.clock);
    return;
  }
  // A status for named symbols leaves venue_states alone, since it does not speak for the whole
  // venue.
  for (SymbolState& state : engine.symbols)
    if (std::ranges::find(*status.symbols, state.name) != status.symbols->end())
      apply_status(state, status, *engine.clock);
}

void on_feed(MarketEngine& engine, const model::FeedQuote& quote) {
  for (SymbolState& state : engine.symbols) {
    if (state.name == quote.symbol) {
      apply_quote(state, quote.quote, *engine.clock);
      return;
    }
  }
}

void on_feed_event(MarketEngine& engine, const model::FeedEvent& event) {
  std::visit([&engine](const auto& each) { on_feed(engine, each); }, event);
}

void add_symbol_state(MarketEngine& engine, model::Asset asset) {
  SymbolState state = init_symbol_state(engine.settings);
  // Replaying the remembered states as ordinary feed events sends a new symbol through the same
  // update path as a live status.
  for (model::Venue venue : model::kVenues) {
    const model::FeedEvent replay =
        model::FeedStatus{.state = engine.venue_states[model::venue_index(venue)], .venue = venue};
    apply_update(state, replay, *engine.clock);
  }
  // The name is taken from the asset before the asset is moved away.
  state.name = model::SharedText(asset.symbol);
  state.asset = std::move(asset);
  state.gate.reset();
  engine.symbols.push_back(std::move(state));
}

void publish_symbol_sets(MarketEngine& engine) {
  model::FeedSymbols names;
  model::JupiterTokens tokens;
  names.reserve(engine.symbols.size());
  for (const SymbolState& state : engine.symbols) {
    names.push_back(state.name);
    if (state.asset.jupiter) tokens.emplace_back(state.name, *state.asset.jupiter);
  }
  engine.feed_symbols.replace(std::move(names));

  // Every token is quoted in turn, so each one's refresh period grows with their number.
  const auto polled = static_cast<std::int64_t>(std::max<std::size_t>(tokens.size(), 1));
  const auto period = jupiter::quote_interval(*engine.jupiter) * polled;
  for (SymbolState& state : engine.symbols) state.settings.jupiter_every = period;
  engine.jupiter_tokens.replace(std::move(tokens));
}

void start_watchlist(MarketEngine& engine, std::vector<model::Asset> assets) {
  for (model::Asset& asset : assets) add_symbol_state(engine, std::move(asset));
  if (!engine.symbols.empty()) engine.selected = engine.symbols.front().name;
  publish_symbol_sets(engine);
}

}  // namespace kelvaro::market
