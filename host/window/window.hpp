#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace kelvaro::app {

struct WindowConfig {
  std::string title;
  int width = 0;  // logical pixels
  int height = 0;
};

// The one window: a GTK window holding a web view that shows the embedded page
// from the internal scheme and nothing else. Lives on the main thread.
class AppWindow final {
 public:
  // Receives each message the page posts, as the text it posted. Its outcome
  // is the page's answer: the promise of the page's post resolves on success
  // and is rejected with the error's text on failure.
  using MessageHandler = std::function<platform::Result<void>(std::string_view message)>;

  // Opens the display and builds the window; fails without a display.
  static platform::Result<std::unique_ptr<AppWindow>> open(const WindowConfig& config,
                                                           MessageHandler on_message);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Runs a script in the page; nothing is waited for or reported.
  void run_script(std::string_view script);

  // Hands a JSON message to the page's `kelvaro.receive`. The call's code is
  // the same every time, so the page compiles it once; the message travels as
  // text and is parsed as JSON, which is far cheaper than a script literal.
  void push(std::string_view message);

  // Runs the main loop until the window is closed.
  void run();

  struct Parts;

 private:
  explicit AppWindow(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace kelvaro::app
