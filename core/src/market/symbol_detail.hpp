#pragma once

#include <optional>
#include <vector>

#include "market/symbol_state.hpp"
#include "model/snapshot.hpp"

namespace kelvaro::market {

// Unordered pairs of distinct venues.
inline constexpr std::size_t kVenuePairs = kVenueCount * (kVenueCount - 1) / 2;

// Pairs with fewer samples than this do not count towards a venue's lateness.
inline constexpr std::size_t kReliableSamples = 5;

using LateValues = VenueTable<std::optional<double>>;

// One venue pair's lag samples summed up: their upper median (absent without samples) and count.
struct PairStats {
  std::optional<double> median;
  std::size_t samples = 0;
};

// Every pair's stats at [lower venue][higher venue], so each ring's median is taken once per
// detail although both venues' lateness and the pair list read it.
using PairStatsTable = PairTable<PairStats>;

// The selected symbol's cards, routes with their best gross spreads, pair lags and events.
model::SymbolDetail build_detail(const SymbolState& state, platform::async::Instant now);

// Six cards in Venue order.
std::vector<model::VenueRow> venue_rows(const SymbolState& state, platform::async::Instant now,
                                        std::optional<double> median, const LateValues& late);

PairStatsTable pair_stats(const SymbolState& state);

// The venue's signed median lag against every other venue over the pairs with enough samples,
// in Venue order; positive when `venue` moves after the other.
std::vector<double> pair_lag_values(const PairStatsTable& pairs, model::Venue venue);

// Every pair with samples, largest absolute median lag first.
std::vector<model::PairLag> pair_lags(const PairStatsTable& pairs);

}  // namespace kelvaro::market
