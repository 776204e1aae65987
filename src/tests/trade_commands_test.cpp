/*
 * Checks the trade commands from the page's JSON to the queue they are sent on. The fixture keeps
 * the receiving end itself, with no engine behind it, so a test decides when a command is taken
 * out, when the queue stays full and when it closes. Readable messages are compared with the
 * command that comes out; for the others the evidence is the logged warning and, for unreadable
 * ones, an empty queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "platform/log.hpp"
#include "trade_commands.hpp"

namespace kelvaro::app {
namespace {

using Cmd = trade::TradeCmd;

// The constructor gives the sender to the bridge's handlers and keeps the receiver in an optional,
// so that a test can destroy it early and close the channel.
struct TradeCommandsFixture : ::testing::Test {
  TradeCommandsFixture() {
    auto [sender, receiver] = platform::bounded<Cmd>(trade::kTradeCmdsCapacity);
    queue.emplace(std::move(receiver));
    add_trade_commands(bridge, std::move(sender));
  }
  // Does not wait: with nothing queued it returns nullopt at once.
  std::optional<Cmd> received() {
    auto cmd = queue->try_recv();
    if (!cmd) return std::nullopt;
    return *cmd;
  }
  CommandBridge bridge;
  std::optional<platform::Receiver<Cmd>> queue;
};

TEST_F(TradeCommandsFixture, EachCommandReachesTheQueueAsSent) {
  const struct {
    const char* message;
    Cmd cmd;
  } cases[] = {
      {R"({"command":"trade","op":"refresh"})", Cmd{Cmd::Refresh{}}},
      {R"({"command":"trade","op":"create_wallet"})", Cmd{Cmd::CreateWallet{}}},
      {R"({"command":"trade","op":"set_live","live":true})", Cmd{Cmd::SetLive{true}}},
      {R"({"command":"trade","op":"set_live","live":false})", Cmd{Cmd::SetLive{false}}},
      {R"({"command":"trade","op":"trade","side":0,"size_sol":0.25})",
       Cmd{Cmd::Trade{trade::TradeSide::Sell, 0.25}}},
      {R"({"command":"trade","op":"trade","side":1,"size_sol":2})",
       Cmd{Cmd::Trade{trade::TradeSide::Buy, 2}}},
      {R"({"command":"trade","op":"trade","side":1,"size_sol":{"$float":"inf"}})",
       Cmd{Cmd::Trade{trade::TradeSide::Buy, std::numeric_limits<double>::infinity()}}},
  };
  // Each command is taken out before the next is sent, so a mismatch points at its own message and
  // the queue does not fill up. Infinity travels as {"$float":"inf"} because JSON has no number
  // for it.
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
      {R"({"command":"trade","op":"trade","side":2,"size_sol":1})", "side is missing or unknown"},
      {R"({"command":"trade","op":"trade","side":0})", "size_sol is missing"},
      {R"({"command":"trade","op":"trade","side":0,"size_sol":"1"})", "size_sol is not a number"},
      {R"({"command":"trade","op":"trade","side":0,"size_sol":{"$float":"big"}})",
       "size_sol is not a number"},
      {R"({"command":"trade","op":"set_live","live":"yes"})",
       "page command trade dropped: invalid type"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so a warning from an earlier message cannot satisfy this one.
    platform::LogCapture log;
    bridge.dispatch(c.message);
    EXPECT_TRUE(log.contains(c.warning)) << c.message;
  }
  // One look at the end covers all the cases, as a command sent by any of them would still be
  // waiting.
  EXPECT_EQ(received(), std::nullopt);
}

TEST_F(TradeCommandsFixture, TheSeventeenthWaitingCommandIsDroppedWithThePanelsWarning) {
  // Nothing is received here, so the loop uses up the whole capacity and the next command finds no
  // room.
  for (std::size_t i = 0; i < trade::kTradeCmdsCapacity; ++i)
    bridge.dispatch(R"({"command":"trade","op":"refresh"})");
  platform::LogCapture log;
  bridge.dispatch(R"({"command":"trade","op":"refresh"})");
  EXPECT_TRUE(log.contains(
      " WARN kelvaro::components::trade: trade command dropped: no available capacity"));
  // Destroying the receiver closes the channel, so the same command now fails for another reason.
  // The capture still holds the first warning, and the differing text tells the two apart.
  queue.reset();
  bridge.dispatch(R"({"command":"trade","op":"refresh"})");
  EXPECT_TRUE(log.contains("trade command dropped: channel closed"));
}

}  // namespace
}  // namespace kelvaro::app
