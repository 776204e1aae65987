#pragma once

#include "market/durations.hpp"
#include "market/fixed_list.hpp"
#include "market/symbol_state.hpp"
#include "platform/async/clock.hpp"

namespace kelvaro::market {

// A connected venue that has not quoted the symbol this long is taken not to list it.
inline constexpr Duration kSilentAfter = std::chrono::seconds(15);

using FreshQuotes = FixedList<model::VenueQuote, kVenueCount>;

// The age from which the venue's quote is no longer fresh. Jupiter is polled, token by token,
// so its limit grows with the quote period.
Duration staleness_limit(const SymbolState& state, model::Venue venue);

// Connected, quoted, and the quote younger than the venue's limit.
bool is_fresh(const SymbolState& state, model::Venue venue, platform::async::Instant now);

// The quotes of the fresh venues, in Venue order.
FreshQuotes fresh_quotes(const SymbolState& state, platform::async::Instant now);

// Connected for 15 s or more without a single quote for the symbol.
bool is_silent(const SymbolState& state, model::Venue venue, platform::async::Instant now);

// Per tick: rolls the one-second update counters and writes a line for every venue whose
// lateness changed.
void check_staleness(SymbolState& state, platform::async::Instant now,
                     const platform::async::Clock& clock);

}  // namespace kelvaro::market
