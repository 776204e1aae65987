/*
 * Checks how watchlist and watch messages from the page become MarketCmd values in the market
 * engine's bounded queue. The bridge's handlers own the sending end and the fixture keeps the
 * receiving end, so a test dispatches a message and reads the queue directly, with no engine
 * running. Nothing drains the queue by itself, which is what lets a test fill it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "bridge/market_commands.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

struct MarketCommandsFixture : ::testing::Test {
  MarketCommandsFixture() {
    auto [sender, receiver] =
        platform::async::bounded<market::MarketCmd>(market::kMarketCmdsCapacity);
    queue.emplace(std::move(receiver));
    add_market_commands(bridge, std::move(sender));
  }
  // Does not wait: an empty queue gives nullopt at once. Must not be called after queue.reset().
  std::optional<market::MarketCmd> received() {
    auto cmd = queue->try_recv();
    if (!cmd) return std::nullopt;
    return *cmd;
  }
  CommandBridge bridge;
  // Optional because the channel is made in the constructor's body, and because a test closes the
  // channel by destroying the receiver.
  std::optional<platform::async::Receiver<market::MarketCmd>> queue;
};

TEST_F(MarketCommandsFixture, EachCommandReachesTheQueueAsSent) {
  const struct {
    const char* message;
    market::MarketCmd cmd;
  } cases[] = {
      {R"({"command":"watchlist","op":"add","symbol":"btc"})", market::AddCmd{"btc"}},
      {R"({"command":"watchlist","op":"remove","symbol":"ETH"})", market::RemoveCmd{"ETH"}},
      {R"({"command":"watchlist","op":"select","symbol":"SOL"})", market::SelectCmd{"SOL"}},
      {R"({"command":"watch","symbol":"NEWT"})", market::AddCmd{"NEWT"}},
  };
  for (const auto& c : cases) {
    bridge.dispatch(c.message);
    EXPECT_EQ(received(), c.cmd) << c.message;
  }
}

TEST_F(MarketCommandsFixture, UnreadableCommandsSendNothing) {
  platform::log::LogCapture log;
  bridge.dispatch(R"({"command":"watchlist","op":"rename","symbol":"BTC"})");
  bridge.dispatch(R"({"command":"watchlist","op":"add"})");
  bridge.dispatch(R"({"command":"watch","symbol":42})");
  EXPECT_EQ(received(), std::nullopt);
  EXPECT_TRUE(log.contains("page command watchlist dropped: unknown op"));
  EXPECT_TRUE(log.contains("page command watchlist dropped: missing field `symbol`"));
  EXPECT_TRUE(log.contains("page command watch dropped: invalid type"));
}

TEST_F(MarketCommandsFixture, AFullQueueDropsTheCommandWithThePanelsWarning) {
  // Uses up every place, as nothing is received in between, so the next command is the first that
  // finds no room.
  for (std::size_t i = 0; i < market::kMarketCmdsCapacity; ++i)
    bridge.dispatch(R"({"command":"watchlist","op":"select","symbol":"SOL"})");
  // Starts after the filling, so the warnings checked below come from the two commands that
  // overflow. Each is logged under the panel it came from.
  platform::log::LogCapture log;
  bridge.dispatch(R"({"command":"watchlist","op":"add","symbol":"BTC"})");
  bridge.dispatch(R"({"command":"watch","symbol":"NEWT"})");
  EXPECT_TRUE(log.contains(
      " WARN kelvaro::components::watchlist: watchlist command dropped: no available capacity"));
  EXPECT_TRUE(
      log.contains(" WARN kelvaro::components::scanner: watch dropped: no available capacity"));
}

TEST_F(MarketCommandsFixture, AClosedQueueDropsTheCommandWithThePanelsWarning) {
  queue.reset();
  platform::log::LogCapture log;
  bridge.dispatch(R"({"command":"watchlist","op":"remove","symbol":"BTC"})");
  bridge.dispatch(R"({"command":"watch","symbol":"NEWT"})");
  EXPECT_TRUE(log.contains("watchlist command dropped: channel closed"));
  EXPECT_TRUE(log.contains("watch dropped: channel closed"));
}

}  // namespace
}  // namespace kelvaro::app
