#pragma once

#include <array>
#include <memory>

#include "feeds/venue_protocol.hpp"
#include "platform/endpoints.hpp"

namespace kelvaro::feeds {

inline constexpr std::size_t kExchangeCount = 5;

// The protocols of the five exchanges' websocket feeds, in the order the feeds start: Binance,
// Bybit, MEXC, Gate, OKX, each at its stream address of `endpoints`.
std::array<std::unique_ptr<VenueProtocol>, kExchangeCount> exchange_protocols(
    const platform::Endpoints& endpoints);

}  // namespace kelvaro::feeds
