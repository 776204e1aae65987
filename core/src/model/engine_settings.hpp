#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "model/venue.hpp"

namespace kelvaro::model {

// The settings of the spread, staleness and lead-lag computation, fixed once at start-up and
// copied into every symbol's state.
struct EngineSettings {
  // Taker fee paid on each leg of a route at that venue, basis points, indexed by Venue.
  std::array<double, kVenueCount> fee_bps{};
  // Smallest absolute change of a mid against its reference mid that counts as a move, bps.
  double move_bps = 0;
  // Lag samples kept per venue pair.
  std::uint64_t lag_window = 0;
  // Quote age from which a quote is no longer fresh.
  std::chrono::nanoseconds stale_after{};
  // How often one Jupiter token is quoted again; rewritten whenever the watchlist changes.
  std::chrono::nanoseconds jupiter_every{};
  // How long a detected move waits for the same move on other venues.
  std::chrono::nanoseconds move_window{};

  bool operator==(const EngineSettings&) const = default;
};

// The settings the program runs with, given the Jupiter client's quote period.
EngineSettings startup_engine_settings(std::chrono::nanoseconds jupiter_every);

}  // namespace kelvaro::model
