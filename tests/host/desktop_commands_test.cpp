/*
 * Checks what the page may ask the desktop to do: open a transaction page and copy text to the
 * clipboard. The address rules are tested directly through is_https_address and transaction_page.
 * The commands themselves are sent through a CommandBridge, and their refusals are read from the
 * captured log, so no browser or clipboard is needed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "bridge/desktop_commands.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"

namespace kelvaro::app {
namespace {

TEST(DesktopCommands, OnlyHttpsAddressesWithAHostAreOpened) {
  // The scheme is matched without regard to case, but it must be https and be followed by a host;
  // a space inside the host is refused as well.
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

TEST(DesktopCommands, ATransactionPageIsBuiltOnlyFromABase58Signature) {
  // The size of a Solana signature. The tests encode their own bytes, so no real transaction is
  // named.
  std::array<std::uint8_t, 64> bytes{};
  bytes.fill(0xab);
  const std::string signature = solana::base58_encode(bytes);
  bytes.fill(0);
  const std::string zeros = solana::base58_encode(bytes);  // 64 "1" characters
  const std::string explorer = "https://solscan.io/tx/";
  EXPECT_EQ(transaction_page(explorer, signature), explorer + signature);
  EXPECT_EQ(transaction_page(explorer, zeros), explorer + zeros);

  // The last four keep the signature's length, so a length check alone would let them through:
  // "@evil.example/" has 14 characters and replaces the first 14, "/.." replaces three and "?x=1"
  // four.
  const std::string refused[] = {
      "",
      signature.substr(0, 40),             // too short for a signature
      signature + signature.substr(0, 4),  // too long
      signature.substr(1) + "0",           // outside the alphabet
      signature.substr(3) + "/..",
      signature.substr(4) + "?x=1",
      "@evil.example/" + signature.substr(14),
  };
  for (const auto& text : refused)
    EXPECT_EQ(transaction_page(explorer, text), std::nullopt) << text;
}

TEST(DesktopCommands, ATransactionPageNeedsAnHttpsExplorer) {
  std::array<std::uint8_t, 64> bytes{};
  bytes.fill(7);
  // A well-formed signature, so the explorer address is the only reason left for refusing.
  const std::string signature = solana::base58_encode(bytes);
  EXPECT_EQ(transaction_page("http://127.0.0.1:8080/tx/", signature), std::nullopt);
  EXPECT_EQ(transaction_page("javascript:alert(1)//", signature), std::nullopt);
}

TEST(DesktopCommands, ThePageNamesOnlyTheSignatureOfATransactionToOpen) {
  CommandBridge bridge;
  add_desktop_commands(bridge, "https://solscan.io/tx/");
  platform::log::LogCapture log;
  // An address in the signature field fails the signature check. The next message has only a "url"
  // field, which does not stand in for the missing signature.
  bridge.dispatch(R"({"command":"open_tx","signature":"https://evil.example/"})");
  bridge.dispatch(R"({"command":"open_tx","url":"https://solscan.io/tx/5abc"})");
  EXPECT_TRUE(log.contains(
      "page command open_tx dropped: not a transaction signature, or the explorer is not https"));
  EXPECT_TRUE(log.contains("page command open_tx dropped: missing field `signature`"));
}

// Without a display (GTK is not started here) the clipboard cannot take the
// text; under a display the copy itself is tested in the real window.
TEST(DesktopCommands, AFailedCopyIsAnsweredAndLoggedWithTheListingsWarning) {
  CommandBridge bridge;
  add_desktop_commands(bridge, "https://solscan.io/tx/");
  // The first case fails at the clipboard, the second already while its text is read. The first
  // raw string needs the delimiter m because its content holds a parenthesis followed by a quote,
  // which would end a plain one.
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
    platform::log::LogCapture log;
    EXPECT_FALSE(bridge.dispatch(c.message)) << c.message;
    EXPECT_TRUE(log.contains(c.warning)) << c.message;
    // One line only: the copy handler logs its own failure and the bridge does not log it again.
    EXPECT_EQ(log.lines().size(), 1u) << c.message;
  }
}

}  // namespace
}  // namespace kelvaro::app
