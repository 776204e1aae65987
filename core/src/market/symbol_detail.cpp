/*
 * Builds the detail view of one symbol without changing its state. The lag rings are first
 * condensed into one median and sample count per venue pair, and that table feeds both the venues'
 * mean lateness and the list of pair lags. Prices and routes come from the venues' last quotes at
 * the same `now`.
 */
#include "market/symbol_detail.hpp"

#include <cmath>

#include "market/durations.hpp"
#include "market/freshness.hpp"
#include "market/medians.hpp"
#include "market/routes.hpp"
#include "market/total_order.hpp"

namespace kelvaro::market {
namespace {

using model::Venue;

std::optional<double> mean(const std::vector<double>& values) {
  if (values.empty()) return std::nullopt;
  // Starting from the first value keeps the sign of a lone -0.
  double sum = values.front();
  for (std::size_t i = 1; i < values.size(); ++i) sum += values[i];
  return sum / static_cast<double>(values.size());
}

// A venue without a reliably measured pair gets no value, rather than a zero that would read as
// being on time.
LateValues late_values(const PairStatsTable& pairs) {
  LateValues late;
  for (Venue venue : model::kVenues) {
    late[model::venue_index(venue)] = mean(pair_lag_values(pairs, venue));
  }
  return late;
}

// Bid, ask, spread, age and deviation from the median of the venue's last quote.
void fill_quote_fields(model::VenueRow& row, const model::VenueQuote& quote, bool fresh,
                       std::optional<double> median, platform::async::Instant now) {
  const double mid = (quote.bid + quote.ask) * 0.5;
  row.bid = quote.bid;
  row.ask = quote.ask;
  row.spread_bps = (quote.ask - quote.bid) / ((quote.bid + quote.ask) * 0.5) * 10000.0;
  row.age_ms = whole_millis(elapsed(quote.received, now));
  // The median covers fresh venues, so a stale quote is not measured against it, though its prices
  // and age still show. A mid of 100.5 against a median of 100 gives 50 bps.
  if (fresh && median) row.vs_median_bps = (mid - *median) / *median * 10000.0;
}

model::VenueRow venue_row(const SymbolState& state, Venue venue, platform::async::Instant now,
                          std::optional<double> median, std::optional<double> late) {
  const VenueState& v = state.venues[model::venue_index(venue)];
  const bool fresh = is_fresh(state, venue, now);
  model::VenueRow row{.late_ms = late,
                      .network_ms = window_median(v.network_ms),
                      .fee_bps = state.settings.fee_bps[model::venue_index(venue)],
                      .rate = v.updates_last_second,
                      .stale = !fresh,
                      .silent = is_silent(state, venue, now),
                      .conn = v.conn,
                      .venue = venue};
  // A venue that has never quoted keeps the fields set above and leaves the price fields at their
  // defaults.
  if (v.quote) fill_quote_fields(row, *v.quote, fresh, median, now);
  if (venue == Venue::Jupiter) row.refresh_ms = whole_millis(state.settings.jupiter_every);
  return row;
}

std::vector<model::Route> routes_with_best(const SymbolState& state, platform::async::Instant now) {
  std::vector<model::Route> routes = compute_routes(state, now);
  for (model::Route& route : routes) {
    // Replaces the current gross that `compute_routes` put there: a pair now at 4 bps that once
    // reached 12 shows 12.
    route.best_gross_bps =
        state.best_gross[model::venue_index(route.buy)][model::venue_index(route.sell)];
  }
  return routes;
}

std::uint64_t total_samples(const SymbolState& state) {
  std::uint64_t total = 0;
  for (const auto& row : state.lag_rings) {
    for (const auto& ring : row) total += ring.size();
  }
  return total;
}

}  // namespace

// Fills the half of the table where the first index is the lower one; the other half stays at its
// defaults. A median is absent exactly when its sample count is zero, which the readers below rely
// on before they dereference it.
PairStatsTable pair_stats(const SymbolState& state) {
  PairStatsTable pairs;
  for (std::size_t lo = 0; lo < kVenueCount; ++lo) {
    for (std::size_t hi = lo + 1; hi < kVenueCount; ++hi) {
      const auto& ring = state.lag_rings[lo][hi];
      pairs[lo][hi] = PairStats{.median = window_median(ring), .samples = ring.size()};
    }
  }
  return pairs;
}

// The venue's lag behind each other venue, positive when it is late. A stored median is positive
// when the lower-numbered venue leads, so the sign flips when `venue` is the lower one. For venue
// 2, a median of 30 against venue 0 and of -10 against venue 3 give 30 and 10, a mean lateness of
// 20 ms.
std::vector<double> pair_lag_values(const PairStatsTable& pairs, Venue venue) {
  const std::size_t v = model::venue_index(venue);
  std::vector<double> values;
  for (std::size_t other = 0; other < kVenueCount; ++other) {
    if (other == v) continue;
    const PairStats& pair = pairs[std::min(other, v)][std::max(other, v)];
    // Also guards the dereference below, which holds as long as `kReliableSamples` is above zero.
    if (pair.samples < kReliableSamples) continue;
    values.push_back(other < v ? *pair.median : -*pair.median);
  }
  return values;
}

std::vector<model::PairLag> pair_lags(const PairStatsTable& pairs) {
  std::vector<model::PairLag> lags;
  for (std::size_t i = 0; i < kVenueCount; ++i) {
    for (std::size_t j = i + 1; j < kVenueCount; ++j) {
      const PairStats& pair = pairs[i][j];
      // Pairs with few samples are still listed, marked through `enough`; one without samples has
      // no median to show.
      if (pair.samples == 0) continue;
      // A median of exactly zero names the higher-numbered venue the leader.
      const bool lower_leads = *pair.median > 0;
      // The sign moves into the choice of leader: a median of -25 between venues 1 and 4 becomes a
      // lag of 25 ms with venue 4 leading.
      lags.push_back(model::PairLag{.lag_ms = std::fabs(*pair.median),
                                    .samples = pair.samples,
                                    .leader = model::kVenues[lower_leads ? i : j],
                                    .follower = model::kVenues[lower_leads ? j : i],
                                    .enough = pair.samples >= kReliableSamples});
    }
  }
  // Sorts by size of the lag, whichever side leads and however few samples back it.
  sort_largest_first<kVenuePairs>(lags, [](const model::PairLag& lag) { return lag.lag_ms; });
  return lags;
}

std::vector<model::VenueRow> venue_rows(const SymbolState& state, platform::async::Instant now,
                                        std::optional<double> median, const LateValues& late) {
  std::vector<model::VenueRow> rows;
  rows.reserve(kVenueCount);
  for (Venue venue : model::kVenues) {
    rows.push_back(venue_row(state, venue, now, median, late[model::venue_index(venue)]));
  }
  return rows;
}

model::SymbolDetail build_detail(const SymbolState& state, platform::async::Instant now) {
  // Computed once for both uses, so lateness and pair lags rest on the same medians.
  const PairStatsTable pairs = pair_stats(state);
  return model::SymbolDetail{
      .venues = venue_rows(state, now, consensus_mid(state, now), late_values(pairs)),
      .routes = routes_with_best(state, now),
      .lags = pair_lags(pairs),
      .events = {state.events.begin(), state.events.end()},
      .samples = total_samples(state),
  };
}

}  // namespace kelvaro::market
