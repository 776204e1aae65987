#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "window/window.hpp"

namespace kelvaro::app {

// The real web view with the embedded page, for tests that talk to the page:
// every message the page posts is kept, answered by `answer`, and ends the
// main loop that `next_message` runs.
class PageWindow final {
 public:
  using Answer = std::function<platform::Result<void>(std::string_view message)>;

  explicit PageWindow(Answer answer = [](std::string_view) -> platform::Result<void> {
    return {};
  });
  bool is_open() const { return window_ != nullptr; }

  // Runs the main loop until the page posts its next message; an empty text
  // when none comes within a minute.
  std::string next_message();

  void run_script(std::string_view script) { window_->run_script(script); }
  void push(std::string_view message) { window_->push(message); }

 private:
  Answer answer_;
  std::unique_ptr<AppWindow> window_;
  std::vector<std::string> messages_;
};

}  // namespace kelvaro::app
