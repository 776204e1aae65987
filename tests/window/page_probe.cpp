/*
 * Wraps a page feed so that a probe script follows a push, and bounds the window's run with a GLib
 * timer. A handler's stop_window() or the timer ends the same GTK main loop.
 */
#include "page_probe.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace kelvaro::test_support {
namespace {

// Ends the main loop when the page never reports; the source is gone afterwards.
gboolean give_up(gpointer source) {
  *static_cast<guint*>(source) = 0;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

app::PageFeed with_probe(app::PageFeed feed, std::string probe) {
  // Shared by both lambdas: a restart clears it, so the next call after a push returns the probe
  // again and later calls an empty string.
  auto probing = std::make_shared<bool>(false);
  return {std::move(feed.pass),
          [restart = std::move(feed.restart), probing] {
            restart();
            *probing = false;
          },
          [probing, probe = std::move(probe)] {
            if (*probing) return std::string();
            *probing = true;
            return probe;
          }};
}

platform::Result<void> run_window_for(const app::WindowConfig& config, app::PageFeed feed,
                                      app::CommandBridge commands, std::chrono::seconds patience) {
  guint timer = 0;
  timer = g_timeout_add_seconds(guint(patience.count()), give_up, &timer);
  platform::Result<void> shown = app::run_desktop(config, std::move(feed), std::move(commands));
  // give_up has zeroed the id if it fired, so a source that is already gone isn't removed again.
  if (timer != 0) g_source_remove(timer);
  return shown;
}

void stop_window() {
  gtk_main_quit();
}

std::string clipboard_text() {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string copied = text != nullptr ? text : "";
  g_free(text);
  return copied;
}

}  // namespace kelvaro::test_support
