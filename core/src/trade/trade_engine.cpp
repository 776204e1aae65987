/*
 * Finds a trade's record by its id, sets its status and publishes the whole state with it.
 */
#include "trade/trade_engine.hpp"

#include <algorithm>

#include "platform/log/log.hpp"

namespace kelvaro::trade {
void publish_trade_state(TradeEngine& engine) {
  engine.writer.replace(engine.state);
}

// The pointer leads into `state.trades`, so it holds only until records are next inserted or
// removed.
platform::Result<TradeRecord*> trade_record_mut(TradeEngine& engine, std::uint64_t id) {
  const auto found = std::ranges::find(engine.state.trades, id, &TradeRecord::id);
  if (found == engine.state.trades.end()) return platform::fail(std::string(kRecordLost));
  return &*found;
}

platform::Result<void> set_trade_status(TradeEngine& engine, std::uint64_t id, TradeStatus status) {
  platform::Result<TradeRecord*> record = trade_record_mut(engine, id);
  if (!record) return platform::fail(std::move(record.error()));
  // Logged before the move below, which takes the message out of `status`.
  if (is_final(status))
    platform::log::log_info(kTradeLogTarget, "trade #{}: {}", id, status_debug_text(status));
  (*record)->status = std::move(status);
  publish_trade_state(engine);
  return {};
}

}  // namespace kelvaro::trade
