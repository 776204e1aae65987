/*
 * Checks the trade panel's messages and queues them as trade commands. read_trade_cmd parses the
 * text, trade_cmd demands the members that its op needs, and the handler sends the result. The
 * handler is registered as logging its own failures, so each failing path here both writes a
 * warning and returns the error that the page receives.
 */
#include "bridge/trade_commands.hpp"

#include <fmt/format.h>
#include <simdjson.h>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "copier/view_json.hpp"
#include "platform/json/read.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

// Only op is needed by every command; the others are optional so that trade_cmd can tell a missing
// member from a false or zero one. A set_live with live false is valid, one without live is
// refused.
struct TradeMessage {
  std::string op;
  std::optional<bool> live;
  std::optional<std::uint8_t> side;
  // Kept as a raw element because JSON has no number for a non-finite size. It refers to the
  // parser's document, so it has to be converted before the parser reads another message.
  std::optional<simdjson::dom::element> size_sol;
};
BOOST_DESCRIBE_STRUCT(TradeMessage, (), (op, live, side, size_sol))

platform::Result<trade::TradeCmd> trade_cmd(const TradeMessage& message) {
  using Cmd = trade::TradeCmd;
  if (message.op == "refresh") return Cmd{Cmd::Refresh{}};
  if (message.op == "create_wallet") return Cmd{Cmd::CreateWallet{}};
  if (message.op == "set_live") {
    if (!message.live) return platform::fail("live is missing");
    return Cmd{Cmd::SetLive{*message.live}};
  }
  if (message.op == "trade") {
    // Checked before the cast below, so that only 0 and 1 become a TradeSide; a side of 2 fails
    // the message.
    if (!message.side || *message.side > 1) return platform::fail("side is missing or unknown");
    if (!message.size_sol) return platform::fail("size_sol is missing");
    const std::optional<double> size = read_view_float(*message.size_sol);
    if (!size) return platform::fail("size_sol is not a number");
    return Cmd{Cmd::Trade{static_cast<trade::TradeSide>(*message.side), *size}};
  }
  return platform::fail("unknown op");
}

platform::Result<trade::TradeCmd> read_trade_cmd(platform::json::JsonParser& parser,
                                                 std::string_view text) {
  auto message = platform::json::read_json<TradeMessage>(parser, text);
  if (!message) return platform::fail(std::move(message.error()));
  return trade_cmd(*message);
}

}  // namespace

void add_trade_commands(CommandBridge& bridge,
                        platform::async::Sender<trade::TradeCmd> trade_cmds) {
  auto sender = std::make_shared<platform::async::Sender<trade::TradeCmd>>(std::move(trade_cmds));
  // A command the queue cannot take fails its message, so the panel knows it was never sent.
  bridge.on(
      "trade",
      [sender](platform::json::JsonParser& parser,
               std::string_view text) -> platform::Result<void> {
        platform::Result<trade::TradeCmd> cmd = read_trade_cmd(parser, text);
        if (!cmd) {
          // The bridge stays silent for this command, so the warning is written here, before the
          // error is moved into the answer.
          log_dropped_command("trade", cmd.error());
          return platform::fail(std::move(cmd.error()));
        }
        if (auto sent = sender->try_send(std::move(*cmd)); !sent) {
          std::string dropped =
              fmt::format("trade command dropped: {}", platform::async::describe(sent.error()));
          // The text is passed as an argument, not as the format, so braces in it would be printed
          // as they are. The page gets the same text as its failure.
          platform::log::log_warn("kelvaro::components::trade", "{}", dropped);
          return platform::fail(std::move(dropped));
        }
        return {};
      },
      CommandBridge::FailureLog::Handler);
}

}  // namespace kelvaro::app
