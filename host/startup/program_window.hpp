#pragma once

#include <functional>
#include <string>

#include "banners/banners.hpp"
#include "bridge/command_bridge.hpp"
#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "market/market_cmd.hpp"
#include "model/snapshot.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "platform/error.hpp"
#include "scanner/scan_snapshot.hpp"
#include "startup/program_channels.hpp"
#include "trade/trade_state.hpp"
#include "window/window.hpp"

namespace kelvaro::app {

// How the window runs over the page's feed and commands: run_desktop for the program; a test
// may add commands of its own and watch the page.
using WindowRun = std::function<platform::Result<void>(const WindowConfig& config, PageFeed feed,
                                                       CommandBridge commands)>;

// The program's window on the window's ends of the channels: the update and notice banners, the
// copier that feeds the page the market snapshot, the trade state, the scan snapshot and the
// banners, and the page's commands sent on to the engines' queues. Lives on the UI thread for
// as long as the main loop runs, since the page's feed and commands and the banners' looks at
// the site point at it.
class ProgramWindow final {
 public:
  ProgramWindow(WindowEnds window, std::string explorer, BannerSettings banners);
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  // Runs the window, fed by the copier every 100 ms, until it is closed; the banners start with
  // the page's first showing. Once only: the command queues go to the window's commands.
  platform::Result<void> run(const WindowConfig& config, const WindowRun& run_window = run_desktop);

 private:
  using Copier = UiCopier<ComparedValue<platform::async::LatestReader<model::MarketSnapshot>>,
                          ComparedValue<platform::async::LatestReader<trade::TradeState>>,
                          VersionedValue<platform::async::LatestReader<scanner::ScanSnapshot>>,
                          BannerValue<UpdateInfo>::Part, BannerValue<Notice>::Part>;

  std::string explorer_;
  Banners banners_;
  Copier copier_;
  platform::async::Sender<market::MarketCmd> market_cmds_;
  platform::async::Sender<trade::TradeCmd> trade_cmds_;
};

}  // namespace kelvaro::app
