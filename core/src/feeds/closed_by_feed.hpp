#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "model/symbol_sets.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "platform/async/waker.hpp"
#include "platform/error.hpp"
#include "platform/websocket/websocket.hpp"

namespace kelvaro::feeds {

// Ready once the feed has closed a connection by dropping its list's writer. Changes of the
// list meanwhile are left unseen, for the connection to read when it gets there.
class ClosedByFeed final {
 public:
  struct Ready {};

  explicit ClosedByFeed(platform::async::LatestReader<model::FeedSymbols>& symbols)
      : symbols_(symbols) {}

  std::optional<Ready> select_take() const {
    if (symbols_.is_closed()) return Ready{};
    return std::nullopt;
  }
  void select_watch(platform::async::Waker& waker) { symbols_.select_watch(waker); }
  void select_unwatch(platform::async::Waker& waker) { symbols_.select_unwatch(waker); }

 private:
  platform::async::LatestReader<model::FeedSymbols>& symbols_;
};

// The handshake's result, or none when the feed closed the connection (dropped the writer of
// `symbols`) first; the socket is then dropped, and so closed. Both may be ready at once, and
// the wait may try the socket first: a connection closed by then takes no socket either, so
// that it subscribes nothing.
boost::asio::awaitable<std::optional<platform::Result<platform::websocket::WebSocket>>>
handshake_unless_closed(
    platform::async::Receiver<platform::Result<platform::websocket::WebSocket>>& handshake,
    platform::async::LatestReader<model::FeedSymbols>& symbols);

}  // namespace kelvaro::feeds
