#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "model/asset.hpp"
#include "model/engine_settings.hpp"
#include "model/event_log.hpp"
#include "model/feed_event.hpp"
#include "model/gate_listing.hpp"
#include "model/shared_text.hpp"
#include "model/venue.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::market {

using model::kVenueCount;

// Network delays kept per venue.
inline constexpr std::size_t kNetworkRingLimit = 200;

template <class T>
using VenueTable = std::array<T, kVenueCount>;

// Indexed [lower or buy venue][higher or sell venue].
template <class T>
using PairTable = std::array<std::array<T, kVenueCount>, kVenueCount>;

// One venue's quote and connection for one symbol.
struct VenueState {
  // Mid at the venue's last detected move, or at its first quote since the last status change.
  std::optional<double> ref_mid{};
  std::optional<model::VenueQuote> quote{};
  std::deque<double> network_ms{};  // newest at the back, at most kNetworkRingLimit
  std::optional<platform::async::Instant> connected_since{};  // absent while not connected
  std::uint32_t updates_this_second = 0;
  std::uint32_t updates_last_second = 0;
  bool stale = false;  // currently reported as late
  model::ConnState conn = model::ConnState::Connecting;
};

// One detected move of one venue's mid, waiting to be paired with the same move elsewhere.
struct PriceMove {
  platform::async::Instant at{};
  VenueTable<bool> seen{};  // venues already paired with this move
  bool up = false;
  model::Venue venue = model::Venue::Binance;
};

// Minus infinity for every pair: no route seen yet.
constexpr PairTable<double> no_best_gross() {
  PairTable<double> table{};
  for (auto& row : table) row.fill(-std::numeric_limits<double>::infinity());
  return table;
}

// Everything the engine keeps of one watched symbol.
struct SymbolState {
  VenueTable<VenueState> venues{};
  std::deque<PriceMove> moves{};  // oldest at the front
  // Signed lag samples in ms. Only [a][b] with a < b is used: positive when a moved first.
  PairTable<std::deque<double>> lag_rings{};
  model::EventLog events{};
  model::EngineSettings settings{};
  std::optional<platform::async::Instant> rate_window_start{};
  PairTable<double> best_gross = no_best_gross();  // [buy][sell]
  PairTable<bool> open_edges{};  // [buy][sell], net spread above zero at the last update
  std::optional<model::GateListing> gate{};
  model::Asset asset{};
  model::SharedText name{};  // matches incoming quotes
};

// A fresh state: no quotes, every venue connecting, no samples, no events.
SymbolState init_symbol_state(const model::EngineSettings& settings);

}  // namespace kelvaro::market
