/*
 * Translates two page commands into market engine commands and puts them on one queue. Each
 * handler parses its message, builds an AddCmd, RemoveCmd or SelectCmd, and sends it through a
 * sender that both share. Text that cannot be read, or an unknown op, fails the message and is
 * logged by the bridge, while a refused send is logged here and the message still succeeds.
 */
#include "bridge/market_commands.hpp"

#include <boost/describe/class.hpp>

#include <memory>
#include <string>

#include "platform/json/read.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

struct WatchlistCommand {
  std::string op;
  std::string symbol;
};
BOOST_DESCRIBE_STRUCT(WatchlistCommand, (), (op, symbol))

struct WatchCommand {
  std::string symbol;
};
BOOST_DESCRIBE_STRUCT(WatchCommand, (), (symbol))

platform::Result<market::MarketCmd> watchlist_cmd(WatchlistCommand command) {
  // The op must match exactly, so "Add" is an unknown op. The symbol is passed on as written.
  if (command.op == "add") return market::AddCmd{std::move(command.symbol)};
  if (command.op == "remove") return market::RemoveCmd{std::move(command.symbol)};
  if (command.op == "select") return market::SelectCmd{std::move(command.symbol)};
  return platform::fail("unknown op");
}

// One sending end shared by the bridge's handlers; the bridge lives on the main thread.
using SharedSender = std::shared_ptr<platform::async::Sender<market::MarketCmd>>;

}  // namespace

void add_market_commands(CommandBridge& bridge,
                         platform::async::Sender<market::MarketCmd> market_cmds) {
  // std::function can hold only copyable callables; capturing a shared pointer keeps the lambdas
  // copyable whatever the sender itself allows, and leaves both handlers with the same sending
  // end.
  const SharedSender sender =
      std::make_shared<platform::async::Sender<market::MarketCmd>>(std::move(market_cmds));

  bridge.on("watchlist",
            [sender](platform::json::JsonParser& parser,
                     std::string_view message) -> platform::Result<void> {
              auto command = platform::json::read_json<WatchlistCommand>(parser, message);
              if (!command) return platform::fail(std::move(command.error()));
              auto cmd = watchlist_cmd(std::move(*command));
              if (!cmd) return platform::fail(std::move(cmd.error()));
              // A full or closed queue does not fail the message. Both commands are registered
              // with the default FailureLog::Bridge, so returning the error would make the bridge
              // log a second warning for the same drop.
              if (auto sent = sender->try_send(std::move(*cmd)); !sent)
                platform::log::log_warn("kelvaro::components::watchlist",
                                        "watchlist command dropped: {}",
                                        platform::async::describe(sent.error()));
              return {};
            });

  bridge.on("watch",
            [sender](platform::json::JsonParser& parser,
                     std::string_view message) -> platform::Result<void> {
              auto command = platform::json::read_json<WatchCommand>(parser, message);
              if (!command) return platform::fail(std::move(command.error()));
              // There is no op to choose by here: the symbol is always added, with the same
              // command as the watchlist's "add".
              if (auto sent = sender->try_send(market::AddCmd{std::move(command->symbol)}); !sent)
                platform::log::log_warn("kelvaro::components::scanner", "watch dropped: {}",
                                        platform::async::describe(sent.error()));
              return {};
            });
}

}  // namespace kelvaro::app
