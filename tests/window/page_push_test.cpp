#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "page_window.hpp"

// Pushes into the real web view, made as the desktop's copier makes them.
namespace kelvaro::app {
namespace {

// The resident set of this process, in kB.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

constexpr std::string_view report_done =
    R"js(window.webkit.messageHandlers.kelvaro.postMessage(JSON.stringify({ command: "done" }));)js";

// Scripts reach the page in the order they are sent, so the report comes after every push.
void wait_for_the_page(PageWindow& window) {
  window.run_script(report_done);
  ASSERT_NE(window.next_message().find("done"), std::string::npos);
}

// Each push hands the page its message and keeps nothing of it: a copy kept per push would
// add 100 MB to the host here.
TEST(PagePush, KeepsNoCopyOfItsMessageInTheHost) {
  PageWindow window;
  ASSERT_TRUE(window.is_open());
  ASSERT_NE(window.next_message().find("ready"), std::string::npos);
  const std::string message(256 * 1024, 'x');  // not JSON: the page drops it at once
  window.push(message);
  wait_for_the_page(window);

  // In batches, each taken in by the page before the next: what is still on its way to the web
  // process is then at most one batch (12.5 MB), however slowly a loaded machine delivers it.
  const long before = resident_kb();
  for (int batch = 0; batch < 8; ++batch) {
    for (int push = 0; push < 50; ++push) window.push(message);
    wait_for_the_page(window);
  }
  EXPECT_LT(resident_kb() - before, 40 * 1024);
}

}  // namespace
}  // namespace kelvaro::app
