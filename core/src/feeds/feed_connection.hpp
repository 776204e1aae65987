#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "feeds/feed_settings.hpp"
#include "feeds/venue_protocol.hpp"
#include "model/feed_event.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::feeds {

// What one connection of a feed tells the feed, which combines the connections' states into
// the one it reports.
struct ConnectionReport {
  std::size_t connection = 0;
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
  std::size_t index = 0;
  // How many connections the feed keeps, for the connection's name in its warnings.
  std::shared_ptr<const std::atomic<std::size_t>> connection_count;
  FeedSettings settings;
};

// Keeps one connection of a feed up, by the rules feed_loop.hpp gives, over its own list of
// symbols: connects while the list holds symbols, subscribes them, delivers quotes to
// `events`, pings, ends a silent connection and reconnects with its own back-off. Its states
// go to `reports`, and a last report without state when the task ends; its warnings name it
// ("MEXC feed error (connection 2 of 3): ...") while the feed keeps more than one.
//
// It ends when its list is empty and the list's writer is gone, or when `events` has no
// reader after a connection ended.
boost::asio::awaitable<void> run_feed_connection(ConnectionSetup setup);

}  // namespace kelvaro::feeds
