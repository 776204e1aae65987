/*
 * Races a handshake's result against the closing of the symbol list and reduces the outcome to
 * none, an error or the connected socket.
 */
#include "feeds/closed_by_feed.hpp"

#include <boost/asio/this_coro.hpp>

#include <utility>
#include <variant>

#include "platform/async/select.hpp"

namespace kelvaro::feeds {

using platform::Result;
using platform::websocket::WebSocket;

boost::asio::awaitable<std::optional<Result<WebSocket>>> handshake_unless_closed(
    platform::async::Receiver<Result<WebSocket>>& handshake,
    platform::async::LatestReader<model::FeedSymbols>& symbols) {
  ClosedByFeed closed(symbols);
  platform::async::Selector selector(co_await boost::asio::this_coro::executor);
  auto served = co_await selector.select(handshake, closed);
  if (served.index() == 1 || symbols.is_closed()) co_return std::nullopt;
  std::optional<Result<WebSocket>>& connected = std::get<0>(served);
  // The channel ended with no value sent. This is an error, because none already tells the caller
  // that the feed closed the connection.
  if (!connected) co_return platform::fail("the websocket handshake ended without a result");
  co_return std::move(*connected);
}

}  // namespace kelvaro::feeds
