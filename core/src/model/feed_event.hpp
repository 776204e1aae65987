#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "model/shared_text.hpp"
#include "model/venue.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::model {

// One venue's best bid and ask, exactly as a feed received it.
struct VenueQuote {
  // Local wall-clock milliseconds minus the venue's event time; only when the venue sends one
  // (never Binance or Jupiter). Negative when the local clock is behind the venue's.
  std::optional<double> network_ms{};
  // Monotonic instant of arrival, never wall-clock time.
  platform::async::Instant received{};
  double bid = 0;  // USDT per token
  double ask = 0;  // USDT per token
  Venue venue = Venue::Binance;

  bool operator==(const VenueQuote&) const = default;
};

// A price feed's quote for one watched symbol. `symbol` is the very text the engine published
// to the feed, so the engine matches it by text equality.
struct FeedQuote {
  VenueQuote quote{};
  SharedText symbol{};

  bool operator==(const FeedQuote&) const = default;
};

// A change of one venue feed's connection.
struct FeedStatus {
  ConnState state = ConnState::Connecting;
  Venue venue = Venue::Binance;
  // The watched symbols whose connection it is, as the engine published them, when the feed
  // keeps a connection per share of its symbols; none: every symbol of the venue.
  std::optional<std::vector<SharedText>> symbols{};

  bool operator==(const FeedStatus&) const = default;
};

// A price feed's message to the market engine, carried on `feed_events`.
using FeedEvent = std::variant<FeedQuote, FeedStatus>;

inline constexpr std::size_t kFeedEventsCapacity = 4096;

}  // namespace kelvaro::model
