#include <cstdio>
#include <cstdlib>

#include "desktop.hpp"
#include "desktop_commands.hpp"
#include "platform/log.hpp"

int main() {
  using namespace kelvaro;
  if (!platform::init_logging()) {
    std::fputs("Unable to install global subscriber\n", stderr);
    return 1;
  }
  app::PageFeed feed{[] { return std::string(); }, [] {}};
  if (auto shown =
          app::run_desktop({"Kelvaro 0.1.3", 1420, 940}, std::move(feed), app::CommandBridge());
      !shown) {
    platform::log_warn("kelvaro", "{}", shown.error().full());
    return 1;
  }
  // Closing the window ends the process at once: the engines' thread is
  // neither joined nor stopped, and nothing is saved at exit.
  std::fflush(nullptr);
  std::_Exit(0);
}
