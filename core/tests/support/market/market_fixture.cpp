/*
 * Builds the settings, feed events and symbol state that market tests start from. The event
 * builders return the same variant a feed sends, so connected_state() can bring venues up through
 * market::apply_update instead of writing connection fields itself. Quotes made here carry the
 * symbol BTC, whatever name the state was given.
 */
#include "support/market/market_fixture.hpp"

#include "market/quote_application.hpp"
#include "model/engine_settings.hpp"

namespace kelvaro::test_support {

using namespace std::chrono_literals;

model::EngineSettings test_settings() {
  return model::startup_engine_settings(1s);
}

model::FeedEvent status_event(model::Venue venue, model::ConnState state) {
  return model::FeedStatus{.state = state, .venue = venue};
}

model::FeedEvent quote_event(model::Venue venue, double bid, double ask,
                             platform::async::Instant received, std::optional<double> network_ms) {
  return model::FeedQuote{.quote = {.network_ms = network_ms,
                                    .received = received,
                                    .bid = bid,
                                    .ask = ask,
                                    .venue = venue},
                          .symbol = model::SharedText("BTC")};
}

// A mid of 100 gives a bid of 99.99 and an ask of 100.01; the network time stays unset.
model::FeedEvent mid_quote(model::Venue venue, double mid, platform::async::Instant received) {
  return quote_event(venue, mid * (1 - 1e-4), mid * (1 + 1e-4), received);
}

market::SymbolState connected_state(ManualClock& clock, const std::vector<model::Venue>& connected,
                                    const std::string& symbol) {
  market::SymbolState state = market::init_symbol_state(test_settings());
  for (model::Venue venue : connected) {
    market::apply_update(state, status_event(venue, model::ConnState::Connected), clock);
  }
  // Just the asset's symbol is given here; its other fields keep their defaults.
  state.asset = model::Asset{.symbol = symbol};
  state.name = model::SharedText(symbol);
  return state;
}

std::vector<std::string> event_texts(const market::SymbolState& state) {
  std::vector<std::string> texts;
  for (const model::LogEntry& entry : state.events) texts.push_back(entry.text);
  return texts;
}

}  // namespace kelvaro::test_support
