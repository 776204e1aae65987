#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

struct _XDisplay;  // Xlib's Display

namespace kelvaro::test_support {

struct TopWindow {
  unsigned long id = 0;
  int width = 0;
  int height = 0;
};

// The X display named by DISPLAY, as a window manager sees it.
class XDisplay final {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool is_open() const { return display_ != nullptr; }

  // Waits for a mapped top-level window with this title.
  std::optional<TopWindow> wait_for_window(const std::string& title, std::chrono::seconds patience);

  // Asks the window to close, the way a window manager's close button does.
  void request_close(const TopWindow& window);

  // The colour of one pixel of the window as 0xRRGGBB.
  std::optional<unsigned> pixel(const TopWindow& window, int x, int y);

  // Saves the window's pixels as a PNG file.
  bool save_screenshot(const TopWindow& window, const std::filesystem::path& file);

 private:
  ::_XDisplay* display_ = nullptr;
};

}  // namespace kelvaro::test_support
