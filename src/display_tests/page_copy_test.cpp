/*
 * Drives the copy command from a script in the page to the system clipboard and follows the answer
 * back. The page posts the command, the bridge runs its handler, and the settled promise makes the
 * page post a second message with the outcome. The test therefore reads two messages for each
 * request, first the command and then the answer.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "command_bridge.hpp"
#include "desktop_commands.hpp"
#include "page_window.hpp"
#include "platform/log.hpp"

// A copy asked for by the page, through the real web view and the host's
// clipboard, with the host's answer back in the page.
namespace kelvaro::app {
namespace {

// Posts one command and reports how the host answered it.
std::string ask(std::string_view command) {
  // The first then turns either outcome into a text, "done" or "failed: " with the error's
  // message; the second posts that text as an ordinary command.
  return std::string(R"(
    window.webkit.messageHandlers.kelvaro.postMessage(JSON.stringify()") +
         std::string(command) + R"())).then(
      () => "done", (error) => "failed: " + (error?.message ?? error)).then(
      (answer) => window.webkit.messageHandlers.kelvaro.postMessage(
          JSON.stringify({ command: "answer", answer })));
  )";
}

// Waits in the main loop until the clipboard's owner delivers; a clipboard without text gives an
// empty string.
std::string clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string copied = text != nullptr ? text : "";
  g_free(text);
  return copied;
}

struct PageCopy : ::testing::Test {
  PageCopy() {
    add_desktop_commands(bridge);
    bridge.on("ready",
              [](platform::JsonParser&, std::string_view) -> platform::Result<void> { return {}; });
    bridge.on("answer",
              [](platform::JsonParser&, std::string_view) -> platform::Result<void> { return {}; });
  }
  // Declared before the window, whose callback uses it, so it is built first and destroyed last.
  CommandBridge bridge;
  PageWindow window{[this](std::string_view message) { return bridge.dispatch(message); }};
};

TEST_F(PageCopy, TheTextReachesTheClipboardAndThePageLearnsTheOutcome) {
  ASSERT_TRUE(window.is_open()) << "no X display; run under xvfb-run";
  EXPECT_EQ(window.next_message(), R"({"command":"ready"})");

  // Free of quotes and backslashes, so it fits unescaped into both the script's literal and the
  // expected JSON.
  const std::string line = "ABC (Abc Token) | listed 5 h ago (12 Mar 09:30) | Gate $1.2M, MEXC";
  window.run_script(ask(R"({ command: "copy", text: ")" + line + R"(" })"));
  EXPECT_EQ(window.next_message(), R"({"command":"copy","text":")" + line + R"("})");
  EXPECT_EQ(window.next_message(), R"({"command":"answer","answer":"done"})");
  EXPECT_EQ(clipboard_text(), line);

  platform::LogCapture log;
  window.run_script(ask(R"({ command: "copy" })"));
  EXPECT_EQ(window.next_message(), R"({"command":"copy"})");
  EXPECT_EQ(window.next_message(),
            R"({"command":"answer","answer":"failed: missing field `text`"})");
  EXPECT_TRUE(
      log.contains(" WARN kelvaro::components::scanner: copy failed: missing field `text`"));
  // The second command failed while it was read, before the clipboard was touched, so the first
  // text is still there.
  EXPECT_EQ(clipboard_text(), line);
}

}  // namespace
}  // namespace kelvaro::app
