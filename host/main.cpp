#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/endpoints.hpp"
#include "platform/files/folders.hpp"
#include "platform/log/log.hpp"
#include "startup/data_folder_start.hpp"
#include "startup/market_data_thread.hpp"
#include "startup/program_channels.hpp"
#include "startup/program_window.hpp"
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
  app::ProgramWindow program(std::move(window), endpoints.explorer, {.site = endpoints.site});
  if (auto shown = program.run({"Kelvaro " KELVARO_VERSION, 1420, 940}); !shown) {
    // Without a display the window never opens; the engines' thread already runs. Standard
    // error says so whatever the log filter lets through.
    platform::log::log_warn(log_target, "{}", shown.error().full());
    stop(fmt::format("{}; run Kelvaro in a desktop session, or with DISPLAY or WAYLAND_DISPLAY set",
                     shown.error().full()));
  }
  // Closing the window ends the process at once, and nothing is saved at exit.
  end_now(0);
}
