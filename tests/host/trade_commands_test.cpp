/*
 * Sends page messages through the command bridge and looks at what comes out of the trade queue.
 * The fixture gives the sending end to the bridge and keeps the receiving end, so the tests stand
 * in for the engine: they can read commands, let the queue fill up or close it. Failures are
 * judged by the logged warning and, where the queue refuses a command, by the result of dispatch
 * too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "bridge/trade_commands.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

using trade::TradeCmd;

struct TradeCommandsFixture : ::testing::Test {
  TradeCommandsFixture() {
    // The sender moves into the bridge's command, leaving the fixture the only holder of the
    // receiver.
    auto [sender, receiver] = platform::async::bounded<TradeCmd>(trade::kTradeCmdsCapacity);
    queue.emplace(std::move(receiver));
    add_trade_commands(bridge, std::move(sender));
  }
  // Does not wait. An empty queue and a closed one both come back as nullopt.
  std::optional<TradeCmd> received() {
    auto cmd = queue->try_recv();
    if (!cmd) return std::nullopt;
    return *cmd;
  }
  CommandBridge bridge;
  // Optional so that a test can destroy the receiver and thereby close the queue.
  std::optional<platform::async::Receiver<TradeCmd>> queue;
};

TEST_F(TradeCommandsFixture, EachCommandReachesTheQueueAsSent) {
  // Side 0 is a sale and 1 a purchase. JSON has no infinity, so it travels as {"$float":"inf"},
  // and it reaches the queue unchanged: the bridge does not judge sizes.
  const struct {
    const char* message;
    TradeCmd cmd;
  } cases[] = {
      {R"({"command":"trade","op":"refresh"})", {TradeCmd::Refresh{}}},
      {R"({"command":"trade","op":"create_wallet"})", {TradeCmd::CreateWallet{}}},
      {R"({"command":"trade","op":"set_live","live":true})", {TradeCmd::SetLive{true}}},
      {R"({"command":"trade","op":"set_live","live":false})", {TradeCmd::SetLive{false}}},
      {R"({"command":"trade","op":"trade","side":0,"size_sol":0.25})",
       {TradeCmd::Trade{trade::TradeSide::Sell, 0.25}}},
      {R"({"command":"trade","op":"trade","side":1,"size_sol":2})",
       {TradeCmd::Trade{trade::TradeSide::Buy, 2}}},
      {R"({"command":"trade","op":"trade","side":1,"size_sol":{"$float":"inf"}})",
       {TradeCmd::Trade{trade::TradeSide::Buy, INFINITY}}},
  };
  // Each command is taken out before the next is sent, so a mismatch belongs to the message
  // printed with it.
  for (const auto& c : cases) {
    bridge.dispatch(c.message);
    EXPECT_EQ(received(), c.cmd) << c.message;
  }
}

TEST_F(TradeCommandsFixture, UnreadableCommandsSendNothing) {
  const struct {
    const char* message;
    const char* warning;
  } cases[] = {
      {R"({"command":"trade","op":"sell"})", "page command trade dropped: unknown op"},
      {R"({"command":"trade","op":"set_live"})", "page command trade dropped: live is missing"},
      {R"({"command":"trade","op":"trade","side":2,"size_sol":1})",
       "page command trade dropped: side is missing or unknown"},
      {R"({"command":"trade","op":"trade","side":0})",
       "page command trade dropped: size_sol is missing"},
      {R"({"command":"trade","op":"trade","side":0,"size_sol":"1"})",
       "page command trade dropped: size_sol is not a number"},
  };
  for (const auto& c : cases) {
    platform::log::LogCapture log;
    bridge.dispatch(c.message);
    EXPECT_TRUE(log.contains(c.warning)) << c.message;
  }
  // Checked once after the loop: a command queued by one of the cases would still be waiting here.
  EXPECT_EQ(received(), std::nullopt);
}

TEST_F(TradeCommandsFixture, TheSeventeenthWaitingCommandIsDroppedWithThePanelsWarning) {
  // Fills the queue exactly; nothing is received until the extra command has been refused.
  for (std::size_t i = 0; i < trade::kTradeCmdsCapacity; ++i)
    bridge.dispatch(R"({"command":"trade","op":"refresh"})");
  // Started after the filling, so it holds only what the refused command logs.
  platform::log::LogCapture log;
  // The page learns that its trade never reached the engine; the warning is logged once.
  const platform::Result<void> outcome =
      bridge.dispatch(R"({"command":"trade","op":"trade","side":0,"size_sol":0.1})");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().full(), "trade command dropped: no available capacity");
  EXPECT_TRUE(log.contains(
      " WARN kelvaro::components::trade: trade command dropped: no available capacity"));
  // The prefix used for unreadable commands must not appear: this message was read correctly and
  // failed only at the queue.
  EXPECT_FALSE(log.contains("page command trade dropped"));
  // The refused command is the newest one; those already waiting stay and can still be received.
  for (std::size_t i = 0; i < trade::kTradeCmdsCapacity; ++i)
    EXPECT_EQ(received(), TradeCmd{TradeCmd::Refresh{}});
  EXPECT_EQ(received(), std::nullopt);
}

TEST_F(TradeCommandsFixture, AClosedQueueDropsTheCommandWithThePanelsWarning) {
  // Destroying the receiver closes the channel while the bridge still holds its sender.
  queue.reset();
  platform::log::LogCapture log;
  EXPECT_FALSE(bridge.dispatch(R"({"command":"trade","op":"create_wallet"})"));
  EXPECT_TRUE(
      log.contains(" WARN kelvaro::components::trade: trade command dropped: channel closed"));
}

}  // namespace
}  // namespace kelvaro::app
