#include "market/quote_application.hpp"

#include <fmt/format.h>

#include <cmath>
#include <type_traits>
#include <variant>

#include "market/lead_lag.hpp"
#include "market/routes.hpp"

namespace kelvaro::market {
namespace {

using model::ConnState;

}  // namespace

void apply_status(SymbolState& state, const model::FeedStatus& status,
                  const platform::async::Clock& clock) {
  VenueState& venue = state.venues[model::venue_index(status.venue)];
  if (status.state == venue.conn) return;
  venue.conn = status.state;
  // A new connection starts a fresh move baseline.
  venue.ref_mid.reset();
  const std::string_view label = model::venue_label(status.venue);
  switch (status.state) {
    case ConnState::Connected:
      venue.connected_since = clock.mono_now();
      model::push_log(state.events, model::LogKind::Conn, fmt::format("{} connected", label),
                      clock.wall_now());
      break;
    case ConnState::Connecting:
      venue.connected_since.reset();
      break;
    case ConnState::Reconnecting:
      venue.connected_since.reset();
      model::push_log(state.events, model::LogKind::Conn,
                      fmt::format("{} disconnected, reconnecting", label), clock.wall_now());
      break;
  }
}

namespace {

void store_quote(VenueState& venue, const model::VenueQuote& quote) {
  venue.quote = quote;
  ++venue.updates_this_second;
  if (!quote.network_ms) return;
  venue.network_ms.push_back(*quote.network_ms);
  if (venue.network_ms.size() > kNetworkRingLimit) venue.network_ms.pop_front();
}

bool usable_side(double price) {
  return std::isfinite(price) && price > 0;
}

// A bid and an ask that are both finite numbers above zero; anything else carries no price.
bool has_usable_price(const model::VenueQuote& quote) {
  return usable_side(quote.bid) && usable_side(quote.ask);
}

}  // namespace

void apply_quote(SymbolState& state, const model::VenueQuote& quote,
                 const platform::async::Clock& clock) {
  // A zero, negative or non-finite side would give absurd spreads, false opportunity lines
  // and false moves; such a quote is left out and the venue ages as if it had not quoted.
  if (!has_usable_price(quote)) return;
  store_quote(state.venues[model::venue_index(quote.venue)], quote);
  // Jupiter is polled, not streamed: its quote instants say nothing about who moved first.
  if (quote.venue != model::Venue::Jupiter) record_move(state, quote);
  update_routes(state, quote.received, clock);
}

void apply_update(SymbolState& state, const model::FeedEvent& event,
                  const platform::async::Clock& clock) {
  std::visit(
      [&](const auto& each) {
        if constexpr (std::is_same_v<std::decay_t<decltype(each)>, model::FeedStatus>)
          apply_status(state, each, clock);
        else
          apply_quote(state, each.quote, clock);
      },
      event);
}

}  // namespace kelvaro::market
