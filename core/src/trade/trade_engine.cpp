#include "trade/trade_engine.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/log.hpp"

namespace kelvaro::trade {
namespace {

constexpr std::string_view kLogTarget = "kelvaro_core::trade";

}  // namespace

void publish_trade_state(TradeEngine& engine) {
  engine.writer.replace(engine.state);
}

TradeRecord& trade_record_mut(TradeEngine& engine, std::uint64_t id) {
  const auto found = std::ranges::find(engine.state.trades, id, &TradeRecord::id);
  if (found == engine.state.trades.end())
    throw std::logic_error("record exists while its swap runs");
  return *found;
}

void set_trade_status(TradeEngine& engine, std::uint64_t id, TradeStatus status) {
  if (is_final(status))
    platform::log_info(kLogTarget, "trade #{}: {}", id, status_debug_text(status));
  trade_record_mut(engine, id).status = std::move(status);
  publish_trade_state(engine);
}

}  // namespace kelvaro::trade
