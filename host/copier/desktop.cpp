/*
 * Runs the window's main loop and keeps its page up to date from the feed. The page's "ready"
 * message restarts the feed, pushes a first message and starts the timer that repeats the copying.
 * All of it works on one DesktopState, which lives on run_desktop's stack.
 */
#include "copier/desktop.hpp"

#include <glib.h>

#include <memory>

#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view log_target = "kelvaro";

// Lives for the whole main loop; the timer and the window's handler point at it.
struct DesktopState {
  PageFeed feed;
  CommandBridge commands;
  // Declared after commands, so it is destroyed before them and its handler cannot outlive what it
  // dispatches to.
  std::unique_ptr<AppWindow> window;
  guint copy_timer = 0;  // 0 until the page is first ready
};

void copy_into_page(DesktopState& state) {
  // The snapshot copier counts a value as shown once pass() has written it, so a message taken
  // here has to be pushed or its changes are lost to the page.
  const std::string message = state.feed.pass();
  if (message.empty()) return;
  state.window->push(message);
  if (!state.feed.after_push) return;
  if (const std::string script = state.feed.after_push(); !script.empty())
    state.window->run_script(script);
}

gboolean copy_tick(gpointer data) {
  copy_into_page(*static_cast<DesktopState*>(data));
  return G_SOURCE_CONTINUE;
}

void page_ready(DesktopState& state) {
  platform::log::log_debug(log_target, "page ready");
  // Without the restart, a reloaded page would get only later differences. Its repeated "ready"
  // keeps the running timer instead of adding a second.
  state.feed.restart();
  copy_into_page(state);
  if (state.copy_timer == 0)
    state.copy_timer = g_timeout_add(guint(copy_period.count()), copy_tick, &state);
}

}  // namespace

platform::Result<void> run_desktop(const WindowConfig& config, PageFeed feed,
                                   CommandBridge commands) {
  DesktopState state{std::move(feed), std::move(commands), nullptr};
  // Registered before the window opens, so the first "ready" finds its handler; it replaces any
  // "ready" the caller registered.
  state.commands.on(
      "ready", [&state](platform::json::JsonParser&, std::string_view) -> platform::Result<void> {
        page_ready(state);
        return {};
      });
  auto window = AppWindow::open(
      config, [&state](std::string_view message) { return state.commands.dispatch(message); });
  if (!window) return platform::fail(std::move(window.error()).context("window"));
  state.window = std::move(*window);
  state.window->run();
  // The timer holds a pointer to the local state, so it must go before this returns.
  if (state.copy_timer != 0) g_source_remove(state.copy_timer);
  return {};
}

}  // namespace kelvaro::app
