#pragma once

#include "bridge/command_bridge.hpp"
#include "market/market_cmd.hpp"
#include "platform/async/channel.hpp"

namespace kelvaro::app {

// The page's commands to the market engine, each put on `market_cmds` without
// waiting; a full or closed queue drops the command with the warning of the
// panel that sent it.
// - "watchlist" {op: "add" | "remove" | "select", symbol}: the watchlist panel;
// - "watch" {symbol}: the new-listings view, which adds the symbol.
void add_market_commands(CommandBridge& bridge,
                         platform::async::Sender<market::MarketCmd> market_cmds);

}  // namespace kelvaro::app
