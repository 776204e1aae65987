#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <random>
#include <variant>

#include "feeds/subscriptions.hpp"
#include "platform/error.hpp"
#include "platform/interval.hpp"
#include "platform/latest.hpp"
#include "platform/websocket.hpp"

namespace kelvaro::feeds {

// The read source was served: the next frame, nothing when the silence limit passed before
// one came, or the error that ended reading.
struct FrameServed {
  platform::Result<std::optional<platform::WsEvent>> frame;
};

// The ping timer ticked.
struct PingServed {};

// feed_symbols changed (the change is marked seen), or `changed` is false: its writer is gone.
struct SymbolsServed {
  bool changed = false;
};

using FeedWakeup = std::variant<FrameServed, PingServed, SymbolsServed>;

// Waits on the three sources of a streaming connection and serves exactly one: the read
// source (a frame, or the silence limit at `silence_until`), the ping timer (none without
// one) and the symbol list. Each time the sources are looked at, they are tried in cyclic
// order from one picked at random, so a busy stream cannot starve the others; a source that
// is not served keeps what it has for a later wait.
boost::asio::awaitable<FeedWakeup> feed_select(std::minstd_rand& rng, platform::WebSocket& socket,
                                               platform::Instant silence_until,
                                               platform::Interval* ping,
                                               platform::LatestReader<model::FeedSymbols>& symbols);

}  // namespace kelvaro::feeds
