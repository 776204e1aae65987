#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "copier/desktop.hpp"
#include "platform/error.hpp"

// Window runs that read the page: a probe script follows the copier's first copy into the page
// and reports what it sees through the page's own command channel ("probe" messages).
namespace kelvaro::test_support {

// The feed's passes and restarts, `probe` run in the page after the first push since each page
// start.
app::PageFeed with_probe(app::PageFeed feed, std::string probe);

// The copier's passes, `probe` run in the page after the first push since each page start.
template <class Copier>
app::PageFeed probed_feed(Copier& copier, std::string probe) {
  return with_probe({[&copier] { return copier.pass(); }, [&copier] { copier.reset(); }},
                    std::move(probe));
}

// Runs the window until a command handler calls stop_window() or `patience` has passed.
platform::Result<void> run_window_for(const app::WindowConfig& config, app::PageFeed feed,
                                      app::CommandBridge commands, std::chrono::seconds patience);

// Ends the window's main loop, from a handler on the main thread.
void stop_window();

// The text on the clipboard, waited for through the main loop; empty when it holds none.
std::string clipboard_text();

}  // namespace kelvaro::test_support
