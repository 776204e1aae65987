#include <gtest/gtest.h>

#include "desktop_commands.hpp"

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

}  // namespace
}  // namespace kelvaro::app
