/*
 * Judges from each venue's connection, last quote and the current instant whether its prices can
 * still be used. The limit from staleness_limit serves both the test and the log text.
 * check_staleness is the part that writes state: it rolls the update counters, then compares
 * is_fresh with each venue's stored stale flag and logs only the changes.
 */
#include "market/freshness.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvaro::market {
namespace {

using model::ConnState;
using model::Venue;

constexpr Duration kRateWindow = std::chrono::seconds(1);

void roll_update_counts(SymbolState& state, platform::async::Instant now) {
  if (!state.rate_window_start) state.rate_window_start = now;
  if (elapsed(*state.rate_window_start, now) < kRateWindow) return;
  for (VenueState& venue : state.venues) {
    venue.updates_last_second = venue.updates_this_second;
    venue.updates_this_second = 0;
  }
  state.rate_window_start = now;
}

std::string staleness_text(const SymbolState& state, Venue venue, bool fresh) {
  if (fresh) return fmt::format("{} quoting again", model::venue_label(venue));
  return fmt::format("{} is late: no quote for {:.1f}s", model::venue_label(venue),
                     seconds_f64(staleness_limit(state, venue)));
}

}  // namespace

Duration staleness_limit(const SymbolState& state, Venue venue) {
  const Duration stale_after = state.settings.stale_after;
  if (venue != Venue::Jupiter) return stale_after;
  // Multiplying before dividing keeps the factor at 2.5, where 5 / 2 alone would be 2. A 3 s
  // period gives 7.5 s, which wins over a stale_after of 5 s; a 1 s period gives 2.5 s and loses
  // to it.
  return std::max(stale_after, state.settings.jupiter_every * 5 / 2);
}

bool is_fresh(const SymbolState& state, Venue venue, platform::async::Instant now) {
  const VenueState& v = state.venues[model::venue_index(venue)];
  return v.conn == ConnState::Connected && v.quote &&
         elapsed(v.quote->received, now) < staleness_limit(state, venue);
}

FreshQuotes fresh_quotes(const SymbolState& state, platform::async::Instant now) {
  FreshQuotes fresh;
  for (Venue venue : model::kVenues) {
    if (is_fresh(state, venue, now))
      fresh.push_back(*state.venues[model::venue_index(venue)].quote);
  }
  return fresh;
}

bool is_silent(const SymbolState& state, Venue venue, platform::async::Instant now) {
  const VenueState& v = state.venues[model::venue_index(venue)];
  return v.conn == ConnState::Connected && !v.quote && v.connected_since &&
         elapsed(*v.connected_since, now) >= kSilentAfter;
}

void check_staleness(SymbolState& state, platform::async::Instant now,
                     const platform::async::Clock& clock) {
  roll_update_counts(state, now);
  for (Venue venue : model::kVenues) {
    VenueState& v = state.venues[model::venue_index(venue)];
    // A venue that has never quoted cannot become late; is_silent covers that case.
    if (!v.quote) continue;
    const bool fresh = is_fresh(state, venue, now);
    // Equal values mean the flag is out of date: fresh while marked stale, or not fresh while
    // unmarked.
    if (fresh != v.stale) continue;
    v.stale = !fresh;
    model::push_log(state.events, model::LogKind::Stale, staleness_text(state, venue, fresh),
                    clock.wall_now());
  }
}

}  // namespace kelvaro::market
