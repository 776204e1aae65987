#include <cstdio>
#include <cstdlib>

#include "platform/log.hpp"
#include "window.hpp"

int main() {
  if (!kelvaro::platform::init_logging()) {
    std::fputs("Unable to install global subscriber\n", stderr);
    return 1;
  }
  auto window =
      kelvaro::app::AppWindow::open({"Kelvaro 0.1.3", 1420, 940}, [](std::string_view message) {
        kelvaro::platform::log_info("kelvaro", "page: {}", message);
      });
  if (!window) {
    std::fprintf(stderr, "%s\n", window.error().full().c_str());
    return 1;
  }
  (*window)->run();
  std::fflush(nullptr);
  std::_Exit(0);
}
