#pragma once

#include "bridge/command_bridge.hpp"
#include "platform/async/channel.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::app {

// The trade panel's commands, put on `trade_cmds` without waiting; a full or
// closed queue drops the command with the panel's warning. "trade" {op} with
// op "refresh", "create_wallet", "set_live" (and live: a flag) or "trade"
// (and side: 0 sell or 1 buy, size_sol: the size, a non-finite one tagged as
// the page writes it).
void add_trade_commands(CommandBridge& bridge, platform::async::Sender<trade::TradeCmd> trade_cmds);

}  // namespace kelvaro::app
