/*
 * Creates the channels between the engines and the window and sorts their ends into two bundles,
 * one for each side. Published state flows to the window as latest values, and commands flow back
 * through bounded queues.
 */
#include "startup/program_channels.hpp"

namespace kelvaro::app {

std::pair<MarketDataParts, WindowEnds> open_program_channels(trade::LoadedTradeConfig settings,
                                                             StartSettings started) {
  // The window's copier starts from the same initial snapshot, so a different first value here
  // needs the same change there.
  auto [market_snapshot_writer, market_snapshot] =
      platform::async::latest(model::initial_market_snapshot());
  // The producing end comes first in both kinds of channel; for commands that end goes to the
  // window.
  auto [market_cmds, market_cmds_reader] =
      platform::async::bounded<market::MarketCmd>(market::kMarketCmdsCapacity);
  auto [trade_state_writer, trade_state] = platform::async::latest(trade::TradeState{});
  auto [trade_cmds, trade_cmds_reader] =
      platform::async::bounded<trade::TradeCmd>(trade::kTradeCmdsCapacity);
  auto [scan_snapshot_writer, scan_snapshot] = platform::async::latest(scanner::ScanSnapshot{});
  auto [sol_reference_writer, sol_reference] = platform::async::latest(model::SolReference{});
  // Both structs are filled by position, so this order must follow their member declarations.
  return {MarketDataParts{std::move(settings.config), std::move(settings.notes),
                          std::move(started.jupiter), started.engine, std::move(market_cmds_reader),
                          std::move(market_snapshot_writer), std::move(trade_cmds_reader),
                          std::move(trade_state_writer), std::move(scan_snapshot_writer),
                          std::move(sol_reference_writer), std::move(sol_reference)},
          WindowEnds{std::move(market_snapshot), std::move(market_cmds), std::move(trade_state),
                     std::move(trade_cmds), std::move(scan_snapshot)}};
}

}  // namespace kelvaro::app
