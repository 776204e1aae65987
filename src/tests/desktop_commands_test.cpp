#include <gtest/gtest.h>

#include "desktop_commands.hpp"
#include "platform/log.hpp"

namespace kelvaro::app {
namespace {

TEST(DesktopCommands, OnlyHttpsAddressesWithAHostAreOpened) {
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"https://solscan.io/tx/5abc", true},
      {"HTTPS://example.org/downloads/kelvaro.msi?src=updater", true},
      {"http://example.org/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:///no-host", false},
      {"//example.org/relative", false},
      {"", false},
      {"https://exa mple.org/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_https_address(c.address), c.opened) << c.address;
}

// Without a display (GTK is not started here) the clipboard cannot take the
// text; under a display the copy itself is tested in the real window.
TEST(DesktopCommands, AFailedCopyIsAnsweredAndLoggedWithTheListingsWarning) {
  CommandBridge bridge;
  add_desktop_commands(bridge);
  const struct {
    const char* message;
    const char* warning;
  } cases[] = {
      {R"m({"command":"copy","text":"ABC (Abc Token)"})m",
       " WARN kelvaro::components::scanner: copy failed: no display to hold the clipboard"},
      {R"({"command":"copy","text":7})",
       " WARN kelvaro::components::scanner: copy failed: invalid type"},
  };
  for (const auto& c : cases) {
    platform::LogCapture log;
    EXPECT_FALSE(bridge.dispatch(c.message)) << c.message;
    EXPECT_TRUE(log.contains(c.warning)) << c.message;
    EXPECT_EQ(log.lines().size(), 1u) << c.message;
  }
}

}  // namespace
}  // namespace kelvaro::app
