#pragma once

#include <optional>
#include <string>
#include <vector>

#include "market/symbol_state.hpp"
#include "model/feed_event.hpp"
#include "support/manual_clock.hpp"

namespace kelvaro::test_support {

// The engine settings the program runs with, with a 1 s Jupiter period.
model::EngineSettings test_settings();

model::FeedEvent status_event(model::Venue venue, model::ConnState state);

model::FeedEvent quote_event(model::Venue venue, double bid, double ask,
                             platform::async::Instant received,
                             std::optional<double> network_ms = std::nullopt);

// A quote whose bid and ask sit 1 bp either side of `mid`.
model::FeedEvent mid_quote(model::Venue venue, double mid, platform::async::Instant received);

// A symbol state named `symbol` with every venue in `connected` reported connected at the
// clock's instant.
market::SymbolState connected_state(ManualClock& clock, const std::vector<model::Venue>& connected,
                                    const std::string& symbol = "BTC");

std::vector<std::string> event_texts(const market::SymbolState& state);

}  // namespace kelvaro::test_support
