// The Binance feed end to end, against a local websocket server speaking Binance's frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "feeds/binance.hpp"
#include "platform/log/log.hpp"
#include "support/market/feed_harness.hpp"
#include "support/network/wss_fake.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;
using test_support::FeedRun;
using test_support::WssFake;
using Texts = std::vector<std::string>;

// Fast back-off, and no silence limit that a test could meet by accident.
FeedSettings calm_settings() {
  FeedSettings settings;
  settings.silence_limit = 10min;
  settings.first_backoff = 10ms;
  settings.max_backoff = 40ms;
  return settings;
}

std::unique_ptr<VenueProtocol> binance(const WssFake& fake) {
  return std::make_unique<BinanceProtocol>(fake.url());
}

// Waits for the feed's first connection.
std::shared_ptr<test_support::WsFakePeer> connected_peer(FeedRun& run, const WssFake& fake) {
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  return fake.wait_peer(0);
}

TEST(BinanceFeed, SubscribesTheWatchedStreamsThenOnlyNewOnes) {
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC", "ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->target(), "/ws");
  EXPECT_EQ(
      peer->wait_text(1),
      R"({"id":1,"method":"SUBSCRIBE","params":["btcusdt@bookTicker","ethusdt@bookTicker"]})");
  run.publish({"BTC", "ETH", "SOL"});
  EXPECT_EQ(peer->wait_text(2), R"({"id":1,"method":"SUBSCRIBE","params":["solusdt@bookTicker"]})");
  // Removing BTC writes nothing: the next text is ADA's subscription.
  run.publish({"ETH", "SOL"});
  run.publish({"ETH", "SOL", "ADA"});
  EXPECT_EQ(peer->wait_text(3), R"({"id":1,"method":"SUBSCRIBE","params":["adausdt@bookTicker"]})");
  EXPECT_EQ(peer->texts().size(), 3u);
  // The exchange may go on streaming BTC; its quotes are dropped. SOL and ADA were each told
  // the connection's state when they joined it.
  peer->send_text(R"({"s":"BTCUSDT","b":"60000","a":"60001"})");
  peer->send_text(R"({"s":"SOLUSDT","b":"150.5","a":"150.75"})");
  EXPECT_EQ(run.next_events(3), (Texts{"Connected", "Connected", "SOL 150.5/150.75"}));
  EXPECT_EQ(fake.connection_count(), 1u);
}

TEST(BinanceFeed, QuotesFromObjectAndArrayFrames) {
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC", "ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  const platform::async::Instant before = platform::async::mono_now();
  peer->send_text(R"({"u":400900217,"s":"ETHUSDT","b":"12.50","B":"3.1","a":"12.75","A":"9"})");
  auto event = run.next_event();
  const platform::async::Instant after = platform::async::mono_now();
  ASSERT_TRUE(event && std::holds_alternative<model::FeedQuote>(*event));
  const auto& quote = std::get<model::FeedQuote>(*event);
  EXPECT_EQ(quote.quote.venue, model::Venue::Binance);
  EXPECT_EQ(quote.quote.bid, 12.5);
  EXPECT_EQ(quote.quote.ask, 12.75);
  EXPECT_EQ(quote.quote.network_ms, std::nullopt);
  EXPECT_GE(quote.quote.received, before);
  EXPECT_LE(quote.quote.received, after);
  // The very text the engine published, not a copy.
  EXPECT_EQ(&quote.symbol.str(), &run.published()[1].str());
  peer->send_text(R"(["BTCUSDT","60000.1","60000.2"])");
  EXPECT_EQ(run.next_events(1), Texts{"BTC 60000.1/60000.2"});
}

TEST(BinanceFeed, UnreadableFramesAreDroppedSilentlyAndTheConnectionGoesOn) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  peer->send_text(R"({"result":null,"id":1})");
  peer->send_text(R"({"s":"ETHUSDT","b":12.5,"a":"12.75"})");
  peer->send_text(R"({"s":"ETHUSDT","s":"ETHUSDT","b":"12.5","a":"12.75"})");
  peer->send_text(R"({"s":"ETHUSDT","b":"12.5","a":"12.75"} trailing)");
  peer->send_text(R"({"s":"ETHUSDT","b":"twelve","a":"12.75"})");
  peer->send_text("not json");
  peer->send_binary(R"({"s":"ETHUSDT","b":"1","a":"2"})");
  peer->send_text(R"({"s":"ETHUSDT","b":"12.5","a":"12.75"})");
  EXPECT_EQ(run.next_events(1), Texts{"ETH 12.5/12.75"});
  EXPECT_EQ(capture.lines(), Texts{});
  EXPECT_EQ(fake.connection_count(), 1u);
}

// The server answers nothing, not even the feed's websocket Pings.
TEST(BinanceFeed, SilenceEndsTheConnectionAndTheFeedReconnects) {
  platform::log::LogCapture capture;
  WssFake fake;
  fake.answer_nothing();
  FeedSettings settings = calm_settings();
  settings.silence_limit = 300ms;
  settings.first_backoff = 200ms;
  FeedRun run(binance(fake), settings, {"BTC"});
  EXPECT_EQ(run.next_events(3), (Texts{"Connecting", "Connected", "Reconnecting"}));
  fake.accept_upgrades();
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  EXPECT_TRUE(capture.contains("kelvaro_core::feeds: Binance feed error: no data for 300ms"));
  ASSERT_TRUE(fake.wait_peer(1));
  EXPECT_EQ(fake.wait_peer(1)->wait_text(1),
            R"({"id":1,"method":"SUBSCRIBE","params":["btcusdt@bookTicker"]})");
}

TEST(BinanceFeed, CloseFrameIsTheExchangeClosingTheConnection) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  peer->close(1000, "going away");
  EXPECT_EQ(run.next_events(3), (Texts{"Reconnecting", "Connecting", "Connected"}));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains(" WARN kelvaro_core::feeds: Binance closed the connection"));
}

// Sends a websocket Ping every 50 ms for `span`.
void ping_for(test_support::WsFakePeer& peer, std::chrono::milliseconds span) {
  for (auto sent = 0ms; sent < span; sent += 50ms) {
    peer.send_ping("p");
    std::this_thread::sleep_for(50ms);
  }
}

// The server's pings are answered, and each one renews the limit: once the server stops
// reading, so that the feed's own Pings go unanswered, its pings alone keep the connection
// for twice the limit, and it is cut at the limit after the last one.
TEST(BinanceFeed, ServerPingsAreAnsweredAndRenewTheSilenceLimit) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedSettings settings = calm_settings();
  settings.silence_limit = 1s;
  FeedRun run(binance(fake), settings, {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  constexpr int answered = 10;
  for (int i = 1; i <= answered; ++i) peer->send_ping("p" + std::to_string(i));
  EXPECT_EQ(peer->wait_pong(answered), "p" + std::to_string(answered));
  // Without them the feed's own Pings keep it, every two thirds of the limit: their Pongs are
  // traffic.
  std::this_thread::sleep_for(2 * settings.silence_limit);
  EXPECT_FALSE(run.try_next_event());
  EXPECT_TRUE(peer->wait_ping(2));

  // The server's read under way ends only with a data frame: ETH's subscription.
  peer->stop_reading();
  run.publish({"BTC", "ETH"});
  EXPECT_TRUE(peer->wait_text(2));
  EXPECT_EQ(run.next_events(1), Texts{"Connected"});
  ping_for(*peer,
           2 * std::chrono::duration_cast<std::chrono::milliseconds>(settings.silence_limit));
  EXPECT_FALSE(run.try_next_event());
  EXPECT_EQ(fake.connection_count(), 1u);
  EXPECT_EQ(run.next_events(1), Texts{"Reconnecting"});
  EXPECT_TRUE(capture.contains("Binance feed error: no data for 1s"));
}

// A list left empty closes the connection without a warning or a state, and the next symbol
// opens a new one.
TEST(BinanceFeed, AnEmptiedListClosesTheConnectionQuietly) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  run.publish({});
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_FALSE(run.try_next_event());
  EXPECT_EQ(capture.lines(), Texts{});
  run.publish({"ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  ASSERT_TRUE(fake.wait_peer(1));
  EXPECT_EQ(fake.wait_peer(1)->wait_text(1),
            R"({"id":1,"method":"SUBSCRIBE","params":["ethusdt@bookTicker"]})");
}

// The engine is gone with symbols still watched: the connection closes without a warning.
TEST(BinanceFeed, EndsWhenTheSymbolWriterGoes) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  run.drop_symbols_writer();
  EXPECT_TRUE(run.wait_ended());
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_EQ(fake.connection_count(), 1u);
  EXPECT_EQ(capture.lines(), Texts{});
}

TEST(BinanceFeed, NoConnectionWhileTheListIsEmpty) {
  WssFake fake;
  FeedRun run(binance(fake), calm_settings());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fake.connection_count(), 0u);
  EXPECT_FALSE(run.try_next_event());
  run.publish({"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
}

TEST(BinanceFeed, EndsWhenTheEventsReaderIsGone) {
  platform::log::LogCapture capture;
  WssFake fake;
  FeedRun run(binance(fake), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  run.drop_events();
  peer->send_text(R"({"s":"BTCUSDT","b":"1","a":"2"})");
  EXPECT_TRUE(run.wait_ended());
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains("Binance feed error: channel closed"));
  EXPECT_EQ(fake.connection_count(), 1u);
}

TEST(BinanceFeed, EndsWhenTheSymbolWriterGoesWhileTheListIsEmpty) {
  WssFake fake;
  FeedRun run(binance(fake), calm_settings());
  run.drop_symbols_writer();
  EXPECT_TRUE(run.wait_ended());
  EXPECT_EQ(fake.connection_count(), 0u);
  EXPECT_FALSE(run.try_next_event());
}

}  // namespace
}  // namespace kelvaro::feeds
