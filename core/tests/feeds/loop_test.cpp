// The loop's own behaviour, with a small protocol that has what Binance lacks: a client
// ping, event times, binary frames and state to reset.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "feeds/feed_loop.hpp"
#include "model/feed_event.hpp"
#include "platform/log/log.hpp"
#include "support/market/feed_harness.hpp"
#include "support/network/wss_fake.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;
using test_support::FeedRun;
using test_support::WssFake;
using Texts = std::vector<std::string>;

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    found.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

template <class Number>
std::optional<Number> number(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keys "SYMBOL-T", one "sub KEY" text per key, pings "ping 1", "ping 2", ... Text frames
// "KEY BID ASK [TS]"; binary frames the same after "bin ".
class TestProtocol final : public VenueProtocol {
 public:
  TestProtocol(std::string url, std::shared_ptr<std::atomic<int>> resets)
      : VenueProtocol(model::Venue::Gate, std::move(url)), resets_(std::move(resets)) {}

  std::string stream_key(std::string_view symbol) const override {
    return std::string(symbol) + "-T";
  }
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override {
    return one_text_per_key(keys, [](const std::string& key) { return "sub " + key; });
  }
  std::optional<std::string> ping_text() const override {
    return "ping " + std::to_string(++pings_);
  }

  std::optional<TopOfBook> parse_text(std::string_view text) override {
    if (text.starts_with("bin ")) return std::nullopt;
    return parse(text);
  }
  std::optional<TopOfBook> parse_binary(std::string_view payload) override {
    if (!payload.starts_with("bin ")) return std::nullopt;
    return parse(payload.substr(4));
  }
  void reset_state() override { ++*resets_; }
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<TestProtocol>(feed_url(), resets_);
  }

 private:
  static std::optional<TopOfBook> parse(std::string_view text) {
    const std::vector<std::string_view> parts = words(text);
    if (parts.size() < 3 || parts.size() > 4) return std::nullopt;
    auto bid = number<double>(parts[1]);
    auto ask = number<double>(parts[2]);
    if (!bid || !ask) return std::nullopt;
    TopOfBook top{.key = parts[0], .ts = std::nullopt, .bid = *bid, .ask = *ask};
    if (parts.size() == 4) top.ts = number<std::int64_t>(parts[3]);
    return top;
  }

  std::shared_ptr<std::atomic<int>> resets_;
  mutable int pings_ = 0;
};

FeedSettings calm_settings() {
  FeedSettings settings;
  settings.silence_limit = 10min;
  settings.first_backoff = 10ms;
  settings.max_backoff = 40ms;
  return settings;
}

// A ping every 400 ms, against a silence limit of 600 ms.
FeedSettings pinging_settings() {
  FeedSettings settings = calm_settings();
  settings.silence_limit = 600ms;
  return settings;
}

class FeedLoop : public ::testing::Test {
 protected:
  void answer_pings() {
    fake_.on_text([](test_support::WsFakePeer& peer, const std::string& text) {
      if (text.starts_with("ping ")) peer.send_text("pong");
    });
  }

  std::unique_ptr<VenueProtocol> protocol() {
    return std::make_unique<TestProtocol>(fake_.url(), resets_);
  }

  WssFake fake_;
  std::shared_ptr<std::atomic<int>> resets_ = std::make_shared<std::atomic<int>>(0);
};

// The feed's pings that the server has read.
std::size_t pings_on(const test_support::WsFakePeer& peer) {
  return static_cast<std::size_t>(std::ranges::count_if(
      peer.texts(), [](const std::string& text) { return text.starts_with("ping "); }));
}

std::optional<double> network_ms_of(const std::optional<model::FeedEvent>& event) {
  if (!event || !std::holds_alternative<model::FeedQuote>(*event)) {
    ADD_FAILURE() << "not a quote";
    return std::nullopt;
  }
  return std::get<model::FeedQuote>(*event).quote.network_ms;
}

// Pings every two thirds of the silence limit, answered: the connection stays.
TEST_F(FeedLoop, PingsEveryPeriodWithAFreshText) {
  answer_pings();
  const FeedSettings settings = pinging_settings();
  const platform::async::Instant start = platform::async::mono_now();
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->wait_text(1), "sub BTC-T");
  EXPECT_EQ(peer->wait_text(2), "ping 1");
  EXPECT_GE(platform::async::mono_now() - start, 400ms);
  EXPECT_EQ(peer->wait_text(3), "ping 2");
  EXPECT_EQ(peer->wait_text(4), "ping 3");
  EXPECT_FALSE(run.try_next_event());
  EXPECT_EQ(fake_.connection_count(), 1u);
}

// The feed's own pings are not traffic: unanswered, they leave the limit running from the
// last frame.
TEST_F(FeedLoop, PingsWithoutAnswerDoNotKeepTheConnection) {
  platform::log::LogCapture capture;
  const FeedSettings settings = pinging_settings();
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  peer->send_text("not a quote");
  EXPECT_EQ(peer->wait_text(2), "ping 1");
  EXPECT_EQ(run.next_events(1), Texts{"Reconnecting"});
  EXPECT_TRUE(capture.contains("Gate feed error: no data for 600ms"));
}

TEST_F(FeedLoop, EventTimesGiveNetworkDelaysWithoutOverflow) {
  FeedRun run(protocol(), calm_settings(), {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  peer->send_text("BTC-T 1 2");
  EXPECT_EQ(network_ms_of(run.next_event()), std::nullopt);
  // The smallest 64-bit time: the integer difference would overflow.
  peer->send_text("BTC-T 1 2 -9223372036854775808");
  auto far_behind = network_ms_of(run.next_event());
  ASSERT_TRUE(far_behind);
  EXPECT_GE(*far_behind, 9'223'372'036'854'775'808.0);
  const std::int64_t ahead = platform::async::now_ms() + 60'000;
  peer->send_text("BTC-T 1 2 " + std::to_string(ahead));
  auto behind = network_ms_of(run.next_event());
  ASSERT_TRUE(behind);
  EXPECT_LT(*behind, 0);
  EXPECT_GE(*behind, -60'000);
}

TEST_F(FeedLoop, BinaryFramesGoToTheBinaryParser) {
  FeedRun run(protocol(), calm_settings(), {"ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  peer->send_text("bin ETH-T 1 2");
  peer->send_binary("bin ETH-T 3 4");
  EXPECT_EQ(run.next_events(1), Texts{"ETH 3/4"});
}

// A removed key stays subscribed on the open connection, so wanted again it is not
// subscribed a second time; each symbol that joins hears the connection's state.
TEST_F(FeedLoop, RemovedKeysAreDroppedAndNotSubscribedAgainWhenWanted) {
  FeedRun run(protocol(), calm_settings(), {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->wait_text(1), "sub BTC-T");
  run.publish({"ETH"});
  EXPECT_EQ(peer->wait_text(2), "sub ETH-T");
  peer->send_text("BTC-T 1 2");
  peer->send_text("ETH-T 3 4");
  EXPECT_EQ(run.next_events(2), (Texts{"Connected", "ETH 3/4"}));
  run.publish({"ETH", "SOL", "BTC"});
  EXPECT_EQ(peer->wait_text(3), "sub SOL-T");
  peer->send_text("BTC-T 5 6");
  EXPECT_EQ(run.next_events(2), (Texts{"Connected", "BTC 5/6"}));
  EXPECT_EQ(peer->texts(), (Texts{"sub BTC-T", "sub ETH-T", "sub SOL-T"}));
  EXPECT_EQ(fake_.connection_count(), 1u);
}

TEST_F(FeedLoop, LostConnectionResetsTheProtocolBeforeTheNextAttempt) {
  platform::log::LogCapture capture;
  FeedRun run(protocol(), calm_settings(), {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(*resets_, 0);
  peer->drop();
  EXPECT_EQ(run.next_events(3), (Texts{"Reconnecting", "Connecting", "Connected"}));
  EXPECT_EQ(*resets_, 1);
  EXPECT_TRUE(capture.contains("kelvaro_core::feeds: Gate feed error: websocket read failed"));
  // Everything is subscribed again on the new connection.
  ASSERT_TRUE(fake_.wait_peer(1));
  EXPECT_EQ(fake_.wait_peer(1)->wait_text(1), "sub BTC-T");
}

// Waits 40, 80, 100 and 100 ms lie between the five attempts; the time from before the start
// to the fifth Connecting can only be longer.
TEST_F(FeedLoop, FailedAttemptsBackOffDoublingUpToTheLimit) {
  platform::log::LogCapture capture;
  fake_.refuse_upgrades(503);
  FeedSettings settings = calm_settings();
  settings.first_backoff = 40ms;
  settings.max_backoff = 100ms;
  const platform::async::Instant start = platform::async::mono_now();
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(9),
            (Texts{"Connecting", "Reconnecting", "Connecting", "Reconnecting", "Connecting",
                   "Reconnecting", "Connecting", "Reconnecting", "Connecting"}));
  EXPECT_GE(platform::async::mono_now() - start, 320ms);
  EXPECT_TRUE(capture.contains("Gate feed error: websocket connect to 127.0.0.1:"));
  EXPECT_TRUE(capture.contains("the server answered HTTP 503"));
}

// A handshake that never completes would leave the feed connecting forever.
TEST_F(FeedLoop, AHandshakeThatNeverCompletesFailsAtTheLimit) {
  platform::log::LogCapture capture;
  fake_.stall_handshakes();
  FeedSettings settings = calm_settings();
  settings.handshake_limit = 200ms;
  const platform::async::Instant start = platform::async::mono_now();
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(3), (Texts{"Connecting", "Reconnecting", "Connecting"}));
  EXPECT_GE(platform::async::mono_now() - start, 200ms);
  EXPECT_TRUE(capture.contains("timed out after 200ms"));
}

// Pings that fell due while the connection waited for room in the engine's queue are not
// sent back to back when it goes on, which Binance would take for a flood: one is, and the
// schedule goes on from there. Reading the queue may take several periods on a slow machine,
// so the pings are bounded by the time the test took.
TEST_F(FeedLoop, PingsMissedWhileTheQueueIsFullAreSkipped) {
  answer_pings();
  const FeedSettings settings = pinging_settings();
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  // One quote more than the queue holds, while the test reads none: the last one waits for
  // room for seven ping periods.
  constexpr std::size_t quotes = model::kFeedEventsCapacity + 1;
  for (std::size_t i = 0; i < quotes; ++i) peer->send_text("BTC-T 1 2");
  std::this_thread::sleep_for(7 * settings.ping_period());
  const platform::async::Instant counted = platform::async::mono_now();
  const std::size_t pinged_before = pings_on(*peer);
  for (std::size_t i = 0; i < quotes; ++i) ASSERT_EQ(run.next_events(1), Texts{"BTC 1/2"}) << i;
  std::this_thread::sleep_for(settings.ping_period() / 2);
  const std::size_t pinged = pings_on(*peer) - pinged_before;
  // The late one, and the schedule's: one in each whole period since the count and one more,
  // as a span of the schedule holds its ends.
  const auto periods = (platform::async::mono_now() - counted) / settings.ping_period();
  EXPECT_LE(pinged, 1 + static_cast<std::size_t>(periods) + 1) << periods << " periods";
  EXPECT_EQ(fake_.connection_count(), 1u);
}

// A connection that the feed closes while it backs off ends then, not after its wait.
TEST_F(FeedLoop, AConnectionClosedWhileBackingOffEndsAtOnce) {
  fake_.refuse_upgrades(503);
  FeedSettings settings = calm_settings();
  settings.first_backoff = 10min;
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Reconnecting"}));
  run.drop_symbols_writer();
  EXPECT_TRUE(run.wait_ended());
}

// A connection that the feed closes while it shakes hands ends then, and the handshake that
// completes after that subscribes nothing: its symbols are no longer watched.
TEST_F(FeedLoop, AConnectionClosedWhileShakingHandsEndsAtOnceAndSubscribesNothing) {
  fake_.hold_upgrades();
  FeedSettings settings = calm_settings();
  settings.handshake_limit = 10min;
  FeedRun run(protocol(), settings, {"BTC"});
  EXPECT_EQ(run.next_events(1), Texts{"Connecting"});
  ASSERT_TRUE(fake_.wait_connections(1));
  run.drop_symbols_writer();
  EXPECT_TRUE(run.wait_ended());
  fake_.release_upgrades();
  const auto peer = fake_.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->wait_closed());
  EXPECT_EQ(peer->texts(), Texts{});
  EXPECT_FALSE(run.try_next_event());
}

// A connection closed while it backs off leaves the back-off it reached to the one that
// takes its place, so that emptying and refilling the list does not bring an exchange that
// refuses the feed attempts at the first wait again.
TEST_F(FeedLoop, AReplacementGoesOnFromTheBackoffItsPlaceReached) {
  fake_.refuse_upgrades(503);
  FeedSettings settings = calm_settings();
  settings.first_backoff = 50ms;
  settings.max_backoff = 10s;
  FeedRun run(protocol(), settings, {"BTC"});
  // Waits of 50, 100 and 200 ms, then one of 400 ms, in which the list empties and fills.
  EXPECT_EQ(run.next_events(8),
            (Texts{"Connecting", "Reconnecting", "Connecting", "Reconnecting", "Connecting",
                   "Reconnecting", "Connecting", "Reconnecting"}));
  run.publish({});
  std::this_thread::sleep_for(100ms);
  run.publish({"ETH"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Reconnecting"}));
  const platform::async::Instant refused = platform::async::mono_now();
  EXPECT_EQ(run.next_events(1), Texts{"Connecting"});
  // 800 ms, less what the test took to read the Reconnecting; a fresh back-off waits 50.
  EXPECT_GE(platform::async::mono_now() - refused, 600ms);
}

}  // namespace
}  // namespace kelvaro::feeds
