#include <gtest/gtest.h>

#include "page_window.hpp"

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

TEST(PagePolicy, ThePageCannotNavigateAwayOpenWindowsOrRunForeignScript) {
  PageWindow window;
  ASSERT_TRUE(window.is_open()) << "no X display; run under xvfb-run";
  EXPECT_EQ(window.next_message(), R"({"command":"ready"})");
  window.run_script(probe);
  EXPECT_EQ(window.next_message(), R"({"where":"kelvaro://app/","opened":false,"injected":false})");
}

}  // namespace
}  // namespace kelvaro::app
