#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "bridge/command_bridge.hpp"
#include "platform/error.hpp"
#include "window/window.hpp"

namespace kelvaro::app {

// What the page is fed from: one pass of the snapshot copier (the message for
// `kelvaro.receive`, or an empty text when nothing changed), and the copier's
// restart for a page that starts again from its initial values. Tests and
// benchmarks may give a script of their own to run after each push.
struct PageFeed {
  std::function<std::string()> pass;
  std::function<void()> restart;
  std::function<std::string()> after_push = {};
};

inline constexpr std::chrono::milliseconds copy_period{100};

// Opens the window and runs the main loop until it is closed. Once the page
// says it is ready the copier runs at once and then every 100 ms; the page's
// other messages go to `commands`.
platform::Result<void> run_desktop(const WindowConfig& config, PageFeed feed,
                                   CommandBridge commands);

}  // namespace kelvaro::app
