#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "copier/desktop.hpp"
#include "platform/error.hpp"

// Window runs that read the page: a probe script follows the copier's first copy into the page
// and reports what it sees through the page's own command channel ("probe" messages).
namespace kelvaro::testing {

// The copier's passes, `probe` run in the page after the first push since each page start.
template <class Copier>
app::PageFeed probed_feed(Copier& copier, std::string probe) {
  auto probing = std::make_shared<bool>(false);
  return {[&copier] { return copier.pass(); },
          [&copier, probing] {
            copier.reset();
            *probing = false;
          },
          [probing, probe = std::move(probe)] {
            if (*probing) return std::string();
            *probing = true;
            return probe;
          }};
}

// Runs the window until a command handler calls stop_window() or `patience` has passed.
platform::Result<void> run_window_for(const app::WindowConfig& config, app::PageFeed feed,
                                      app::CommandBridge commands, std::chrono::seconds patience);

// Ends the window's main loop, from a handler on the main thread.
void stop_window();

// The text on the clipboard, waited for through the main loop; empty when it holds none.
std::string clipboard_text();

}  // namespace kelvaro::testing
