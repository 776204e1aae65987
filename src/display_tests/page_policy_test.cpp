#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "window.hpp"

// The real web view with the embedded page: what the page may do to leave it.
namespace kelvaro::app {
namespace {

// After the attempts, the page reports where it is and what it could do.
constexpr std::string_view probe = R"(
  location.href = "https://example.invalid/away";
  const link = document.createElement("a");
  link.href = "https://example.invalid/new";
  link.target = "_blank";
  document.body.append(link);
  link.click();
  const opened = window.open("https://example.invalid/popup");
  window.injected = false;
  const script = document.createElement("script");
  script.textContent = "window.injected = true";
  document.body.append(script);
  setTimeout(() => window.webkit.messageHandlers.kelvaro.postMessage(
      JSON.stringify({ where: location.href, opened: opened !== null, injected: window.injected })), 500);
)";

class PageWindow {
 public:
  PageWindow() {
    auto window =
        AppWindow::open({"Kelvaro policy test", 800, 600}, [this](std::string_view message) {
          messages_.emplace_back(message);
          gtk_main_quit();
        });
    if (window) window_ = std::move(*window);
  }
  bool is_open() const { return window_ != nullptr; }

  // Runs the main loop until the page posts its next message.
  std::string next_message() {
    const std::size_t seen = messages_.size();
    const guint patience = g_timeout_add_seconds(60, quit_loop, nullptr);
    window_->run();
    g_source_remove(patience);
    return messages_.size() > seen ? messages_.back() : std::string();
  }

  void run_script(std::string_view script) { window_->run_script(script); }

 private:
  static gboolean quit_loop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }

  std::unique_ptr<AppWindow> window_;
  std::vector<std::string> messages_;
};

TEST(PagePolicy, ThePageCannotNavigateAwayOpenWindowsOrRunForeignScript) {
  PageWindow window;
  ASSERT_TRUE(window.is_open()) << "no X display; run under xvfb-run";
  EXPECT_EQ(window.next_message(), R"({"command":"ready"})");
  window.run_script(probe);
  EXPECT_EQ(window.next_message(), R"({"where":"kelvaro://app/","opened":false,"injected":false})");
}

}  // namespace
}  // namespace kelvaro::app
