/*
 * Each test drives one PageWindow: a script makes the page post a command, the window's callback
 * hands it to the bridge, and the handler's result settles the promise in the page. The page then
 * posts a second message, "answer", with what it learned. Both pass through next_message in that
 * order, so a test reads them one by one, starting with "ready", before it checks the clipboard.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "bridge/command_bridge.hpp"
#include "bridge/desktop_commands.hpp"
#include "page_probe.hpp"
#include "page_window.hpp"
#include "platform/log/log.hpp"
#include "support/test_files.hpp"

// A copy asked for by the page, through the real web view and the host's
// clipboard, with the host's answer back in the page.
namespace kelvaro::app {
namespace {

// Posts one command and reports how the host answered it.
std::string ask(std::string_view command) {
  // The command is pasted in as JavaScript source, not as a JSON string. The first then() turns a
  // rejection into a "failed: ..." text, so the second post goes out whichever way the host
  // answers.
  const std::string_view post = "window.webkit.messageHandlers.kelvaro.postMessage";
  return std::string(post) + "(JSON.stringify(" + std::string(command) + R"js()).then(
      () => "done", (error) => "failed: " + (error?.message ?? error)).then((answer) =>
      )js" +
         std::string(post) + R"js((JSON.stringify({ command: "answer", answer })));)js";
}

// Shows the recorded scan, presses Copy on the ABC row and reports what the
// button reads once the host has answered.
constexpr std::string_view press_copy = R"js(
(() => {
  document.querySelectorAll("nav.tabs > button")[1].click();
  setTimeout(() => {
    const row = Array.from(document.querySelectorAll("table.listings tbody tr"))
        .find((tr) => tr.querySelector("strong").textContent === "ABC");
    const copy = row.querySelector("td:last-child > button");
    copy.click();
    const look = () => {
      if (copy.textContent === "Copy") return setTimeout(look, 10);
      window.webkit.messageHandlers.kelvaro.postMessage(
          JSON.stringify({ command: "answer", answer: copy.textContent }));
    };
    look();
  }, 0);
})();
)js";

struct PageCopy : ::testing::Test {
  PageCopy() {
    add_desktop_commands(bridge, "https://solscan.io/tx/");
    bridge.on("ready", [](platform::json::JsonParser&, std::string_view) -> platform::Result<void> {
      return {};
    });
    bridge.on(
        "answer",
        [](platform::json::JsonParser&, std::string_view) -> platform::Result<void> { return {}; });
  }
  // Member order matters: the window's callback dispatches into the bridge, so the bridge is built
  // before the window and destroyed after it.
  CommandBridge bridge;
  PageWindow window{[this](std::string_view message) { return bridge.dispatch(message); }};
};

TEST_F(PageCopy, TheTextReachesTheClipboardAndThePageLearnsTheOutcome) {
  ASSERT_TRUE(window.is_open()) << "no X display; run under xvfb-run";
  EXPECT_EQ(window.next_message(), R"({"command":"ready"})");

  // The line goes unescaped into both the script and the expected JSON, so it may hold no double
  // quote or backslash.
  const std::string line = "ABC (Abc Token) | listed 5 h ago (12 Mar 09:30) | Gate $1.2M, MEXC";
  window.run_script(ask(R"({ command: "copy", text: ")" + line + R"(" })"));
  EXPECT_EQ(window.next_message(), R"({"command":"copy","text":")" + line + R"("})");
  EXPECT_EQ(window.next_message(), R"({"command":"answer","answer":"done"})");
  EXPECT_EQ(test_support::clipboard_text(), line);

  platform::log::LogCapture log;
  // Without a text field the command fails: the page gets the error through its rejected promise,
  // the log gets a warning and the clipboard keeps the first line.
  window.run_script(ask(R"({ command: "copy" })"));
  EXPECT_EQ(window.next_message(), R"({"command":"copy"})");
  EXPECT_EQ(
      window.next_message(),
      R"m({"command":"answer","answer":"failed: missing field `text` at $ (line 1 column 1)"})m");
  EXPECT_TRUE(
      log.contains(" WARN kelvaro::components::scanner: copy failed: missing field `text`"));
  EXPECT_EQ(test_support::clipboard_text(), line);
}

TEST_F(PageCopy, TheCopyButtonOfAListingRowReadsCopiedWithTheLineOnTheClipboard) {
  ASSERT_TRUE(window.is_open()) << "no X display; run under xvfb-run";
  EXPECT_EQ(window.next_message(), R"({"command":"ready"})");
  const std::string scan = test_support::read_test_file(std::filesystem::path(KELVARO_SOURCE_DIR) /
                                                        "view/fixtures/scan_listings.json");
  window.run_script("kelvaro.receive({ scan: " + scan + " });");
  window.run_script(press_copy);
  const std::string line =
      "ABC (Abc Token) | listed 5 h ago (16 Dec 09:30) | Gate $1.2M, MEXC | vol $1.2M | 24h +0.0 % "
      "| spread 45 bps (0.45 %) | score 2 + Gate + MEXC, vol $1.2M";
  EXPECT_EQ(window.next_message(), R"({"command":"copy","text":")" + line + R"("})");
  // The script polls every 10 ms until the button no longer reads "Copy", so this message follows
  // the copy command.
  EXPECT_EQ(window.next_message(), R"({"command":"answer","answer":"Copied"})");
  EXPECT_EQ(test_support::clipboard_text(), line);
}

}  // namespace
}  // namespace kelvaro::app
