#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "feeds/backoff.hpp"
#include "feeds/feed_settings.hpp"
#include "feeds/venue_protocol.hpp"
#include "model/feed_event.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::feeds {

// What one connection of a feed tells the feed, which passes its state on to the engine for
// the connection's symbols.
struct ConnectionReport {
  // The connection's own number, never used by another connection of the feed.
  std::uint64_t connection = 0;
  // None: the connection's task has ended.
  std::optional<model::ConnState> state;
};

// One connection of a feed and what it works with.
struct ConnectionSetup {
  std::unique_ptr<VenueProtocol> protocol;  // this connection's own
  // The watched symbols whose keys this connection subscribes.
  platform::async::LatestReader<model::FeedSymbols> symbols;
  platform::async::Sender<model::FeedEvent> events;  // quotes
  platform::async::Sender<ConnectionReport> reports;
  std::uint64_t id = 0;  // for its reports
  // Its place among the feed's connections, and how many places the feed keeps, for the
  // connection's name in its warnings.
  std::size_t index = 0;
  // The back-off of its place, which it shares with the connections before and after it there.
  std::shared_ptr<Backoff> backoff;
  std::shared_ptr<const std::atomic<std::size_t>> connection_count;
  FeedSettings settings;
};

// Keeps one connection of a feed up, by the rules feed_loop.hpp gives, over its own list of
// symbols: connects while the list holds symbols, subscribes them, delivers quotes to
// `events`, pings, ends a silent connection and reconnects with its own back-off. Its states
// go to `reports`, and a last report without state when the task ends; its warnings name it
// ("MEXC feed error (connection 2 of 3): ...") while the feed keeps more than one.
//
// The feed closes it by dropping the list's writer: it then ends at once, without a warning,
// whether it is streaming, shaking hands or backing off; a handshake that completes after that
// subscribes nothing. It also ends when `events` has no reader after a connection ended.
boost::asio::awaitable<void> run_feed_connection(ConnectionSetup setup);

}  // namespace kelvaro::feeds
