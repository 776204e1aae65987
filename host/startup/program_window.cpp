/*
 * Ties the window's channel ends to the page. The constructor gives the copier one named part for
 * each published value and banner; running the window passes it a feed that calls back into this
 * object and a bridge holding the page's commands.
 */
#include "startup/program_window.hpp"

#include <utility>

#include "bridge/desktop_commands.hpp"
#include "bridge/market_commands.hpp"
#include "bridge/trade_commands.hpp"

namespace kelvaro::app {

// Members are initialized in the order of their declaration, so `banners_` must stay declared
// before `copier_`, which takes two of its parts from it.
ProgramWindow::ProgramWindow(WindowEnds window, std::string explorer, BannerSettings banners)
    : explorer_(std::move(explorer)),
      banners_(std::move(banners)),
      copier_(PagePart{"market", ComparedValue(std::move(window.market_snapshot),
                                               model::initial_market_snapshot())},
              PagePart{"trade", ComparedValue(std::move(window.trade_state), trade::TradeState{})},
              PagePart{"scan",
                       VersionedValue(std::move(window.scan_snapshot), scanner::ScanSnapshot{})},
              PagePart{"update", banners_.update().part()},
              PagePart{"notice", banners_.notice().part()}),
      market_cmds_(std::move(window.market_cmds)),
      trade_cmds_(std::move(window.trade_cmds)) {}

platform::Result<void> ProgramWindow::run(const WindowConfig& config, const WindowRun& run_window) {
  PageFeed feed{[this] { return copier_.pass(); },
                [this] {
                  copier_.reset();
                  banners_.page_ready();
                }};
  // The bridge is filled before it is moved into `run_window`. The explorer text and both senders
  // are moved out on the way, so a second run would find them moved-from.
  CommandBridge commands;
  add_desktop_commands(commands, std::move(explorer_));
  banners_.add_commands(commands);
  add_market_commands(commands, std::move(market_cmds_));
  add_trade_commands(commands, std::move(trade_cmds_));
  return run_window(config, std::move(feed), std::move(commands));
}

}  // namespace kelvaro::app
