#pragma once

#include <boost/describe/enum.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaro::model {

// The six price sources. The number indexes every per-venue table and both dimensions of every
// venue-pair matrix, and fixes the order in which venues are listed, compared and replayed.
enum class Venue : std::uint8_t {
  Binance = 0,
  Bybit = 1,
  MEXC = 2,
  Gate = 3,
  OKX = 4,
  Jupiter = 5
};
BOOST_DESCRIBE_ENUM(Venue, Binance, Bybit, MEXC, Gate, OKX, Jupiter)

inline constexpr std::size_t kVenueCount = 6;

inline constexpr std::array<Venue, kVenueCount> kVenues = {
    Venue::Binance, Venue::Bybit, Venue::MEXC, Venue::Gate, Venue::OKX, Venue::Jupiter};

constexpr std::size_t venue_index(Venue venue) {
  return static_cast<std::size_t>(venue);
}

// The name every event line, log line and card title shows for a venue.
std::string_view venue_label(Venue venue);

// A feed's connection state; every venue starts Connecting.
enum class ConnState : std::uint8_t { Connecting = 0, Connected = 1, Reconnecting = 2 };
BOOST_DESCRIBE_ENUM(ConnState, Connecting, Connected, Reconnecting)

}  // namespace kelvaro::model
