#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "feeds/feed_settings.hpp"
#include "feeds/venue_protocol.hpp"
#include "model/feed_event.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::feeds {

// The websocket feed of one exchange, the same loop for every exchange over its protocol.
//
// While `symbols` holds no symbol it waits. Otherwise it reports Connecting, connects to the
// protocol's address, subscribes every watched symbol, reports Connected, and then serves
// frames (each usable quote of a subscribed key becomes a FeedQuote on `events`), its pings
// and changes of the list (new keys are subscribed; removed ones are only forgotten, never
// unsubscribed, and one wanted again is not subscribed twice). Every period of
// FeedSettings::ping_period it pings the exchange, so a connection whose pairs do not move
// still hears the answer within the silence limit. A connection ends on silence (no frame
// for the silence limit, the feed's own pings not counting), a read or write error, a Close
// frame or the end of the list's writer; then one warning is logged (target
// kelvaro_core::feeds), Reconnecting is reported, the protocol's state is reset and the feed
// backs off before the next attempt. A full `events` queue is waited on, so a slow engine
// slows the feed down instead of losing quotes.
//
// An exchange that limits the keys of one connection (subscriptions_per_connection) gets as
// many connections as its keys need, each keeping the rules above on its own: one
// connection's end costs no other connection its quotes. A connection left without watched
// symbols is closed, quietly, and its places come free. Each state is reported for the
// symbols of its connection alone (FeedStatus::symbols), and a symbol that joins a connection
// is told that connection's state, so each watched symbol shows the state of the connection
// that carries it. Warnings then name the connection: "MEXC feed error (connection 2 of 3): ...".
//
// The task ends only when the writer of `symbols` is gone, or when `events` has no reader
// after a connection ended (after every connection has ended).
// `settings` are the program's timings unless a test shortens them.
boost::asio::awaitable<void> run_venue_feed(
    std::unique_ptr<VenueProtocol> protocol,
    platform::async::LatestReader<model::FeedSymbols> symbols,
    platform::async::Sender<model::FeedEvent> events, FeedSettings settings = {});

}  // namespace kelvaro::feeds
