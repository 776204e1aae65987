#include "feeds/closed_by_feed.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/network/wss_fake.hpp"
#include "support/run_to_end.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using platform::Result;
using platform::websocket::WebSocket;
using test_support::WssFake;

// A completed handshake and the feed's close, both there before the connection looks.
asio::awaitable<bool> takes_socket_when_closed_meanwhile(std::string url) {
  auto [handshake_sender, handshake] = platform::async::bounded<Result<WebSocket>>(1);
  auto [writer, symbols] = platform::async::latest<model::FeedSymbols>({});
  Result<WebSocket> socket = co_await WebSocket::connect(co_await asio::this_coro::executor, url);
  EXPECT_TRUE(socket) << socket.error().full();
  EXPECT_TRUE(handshake_sender.try_send(std::move(socket)));
  { const auto closed = std::move(writer); }
  co_return (co_await handshake_unless_closed(handshake, symbols)).has_value();
}

// The feed closes the connection just as its handshake completes. Whichever of the two the
// wait happens to try first (it starts at random, so each way comes up about every other
// attempt), the connection takes no socket, and the socket closes unused.
TEST(HandshakeUnlessClosed, AConnectionClosedAsItsHandshakeCompletesTakesNoSocket) {
  WssFake fake({.tls = false});
  constexpr std::size_t attempts = 20;
  for (std::size_t attempt = 0; attempt < attempts; ++attempt) {
    EXPECT_FALSE(test_support::run_to_end(takes_socket_when_closed_meanwhile(fake.url())))
        << attempt;
    const auto peer = fake.wait_peer(attempt);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(peer->wait_closed());
    EXPECT_EQ(peer->texts(), std::vector<std::string>{});
  }
}

// Open, the connection takes the handshake's result, a failure as well as a socket.
TEST(HandshakeUnlessClosed, AnOpenConnectionTakesTheHandshakesResult) {
  const bool failure_taken = test_support::run_to_end([]() -> asio::awaitable<bool> {
    auto [handshake_sender, handshake] = platform::async::bounded<Result<WebSocket>>(1);
    auto [writer, symbols] = platform::async::latest<model::FeedSymbols>({});
    EXPECT_TRUE(handshake_sender.try_send(platform::fail("refused")));
    const auto taken = co_await handshake_unless_closed(handshake, symbols);
    co_return taken && !*taken && taken->error().full() == "refused";
  }());
  EXPECT_TRUE(failure_taken);
}

}  // namespace
}  // namespace kelvaro::feeds
