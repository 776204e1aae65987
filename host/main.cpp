#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "banners/banners.hpp"
#include "bridge/desktop_commands.hpp"
#include "bridge/market_commands.hpp"
#include "bridge/trade_commands.hpp"
#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "platform/endpoints.hpp"
#include "platform/files/folders.hpp"
#include "platform/log/log.hpp"
#include "startup/data_folder_start.hpp"
#include "startup/market_data_thread.hpp"
#include "startup/program_channels.hpp"
#include "startup/start_settings.hpp"
#include "trade/config.hpp"
#include "window/web_view_setup.hpp"

namespace {

constexpr std::string_view log_target = "kelvaro";

// The process ends at once, as closing the window ends it: the engines' thread is neither
// joined nor stopped, so nothing may be destroyed under it (no static destructors, no exit
// handlers).
[[noreturn]] void end_now(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  end_now(1);
}

}  // namespace

int main() {
  using namespace kelvaro;
  // Before any thread starts: the options the web process inherits.
  app::set_web_process_options();

  // 1. Console logging, so that every later step can log.
  if (!platform::log::init_logging()) stop("Unable to install global subscriber");

  // The data folder, resolved first (with its one-time move of the legacy
  // folder), is locked before any of its files is read, for as long as the
  // process lives: a second copy would write the same files. Then the
  // temporary files of writes that were cut off go.
  auto data_folder_lock = app::lock_data_folder(platform::files::data_dir());
  if (!data_folder_lock) stop(data_folder_lock.error());
  app::remove_stale_temporaries(app::program_written_files());

  // 2. Trade settings; every problem with the file becomes a note for the
  // trade panel.
  trade::LoadedTradeConfig settings = trade::load_trade_config();

  // 3-6. The shared Jupiter client, its quote period in the engine settings,
  // and the start line.
  const platform::Endpoints endpoints = platform::Endpoints::from_environment();
  app::StartSettings started = app::start_settings(settings.config, endpoints);

  // 7. The five channels, in this order, each with the value its reader sees
  // until the first publication.
  auto [market_data, window] = app::open_program_channels(std::move(settings), std::move(started));

  // 8. The engines' thread, detached.
  if (!app::start_market_data_thread(std::move(market_data))) stop("spawn market-data thread");

  // 9-10. The window, fed by the copier every 100 ms, its commands sent on;
  // the update and notice banners start with the page's first showing.
  app::Banners banners({.site = endpoints.site});
  app::UiCopier copier(
      app::PagePart{"market", app::ComparedValue(std::move(window.market_snapshot),
                                                 model::initial_market_snapshot())},
      app::PagePart{"trade",
                    app::ComparedValue(std::move(window.trade_state), trade::TradeState{})},
      app::PagePart{"scan",
                    app::VersionedValue(std::move(window.scan_snapshot), scanner::ScanSnapshot{})},
      app::PagePart{"update", banners.update().part()},
      app::PagePart{"notice", banners.notice().part()});
  app::PageFeed feed{[&copier] { return copier.pass(); },
                     [&copier, &banners] {
                       copier.reset();
                       banners.page_ready();
                     }};
  app::CommandBridge commands;
  app::add_desktop_commands(commands, endpoints.explorer);
  banners.add_commands(commands);
  app::add_market_commands(commands, std::move(window.market_cmds));
  app::add_trade_commands(commands, std::move(window.trade_cmds));
  if (auto shown = app::run_desktop({"Kelvaro " KELVARO_VERSION, 1420, 940}, std::move(feed),
                                    std::move(commands));
      !shown) {
    // Without a display the window never opens; the engines' thread already runs.
    platform::log::log_warn(log_target, "{}", shown.error().full());
    end_now(1);
  }
  // Closing the window ends the process at once, and nothing is saved at exit.
  end_now(0);
}
