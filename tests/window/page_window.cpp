/*
 * Keeps each posted message and quits the main loop from the callback, so next_message runs the
 * loop afresh for each message.
 */
#include "page_window.hpp"

#include <gtk/gtk.h>

namespace kelvaro::app {
namespace {

gboolean quit_loop(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

PageWindow::PageWindow(Answer answer) : answer_(std::move(answer)) {
  auto window = AppWindow::open({"Kelvaro page test", 800, 600}, [this](std::string_view message) {
    messages_.emplace_back(message);
    gtk_main_quit();
    return answer_(message);
  });
  if (window) window_ = std::move(*window);
}

std::string PageWindow::next_message() {
  // If the count hasn't grown when the loop ends, no message came and the result is empty.
  const std::size_t seen = messages_.size();
  const guint patience = g_timeout_add_seconds(60, quit_loop, nullptr);
  window_->run();
  g_source_remove(patience);
  return messages_.size() > seen ? messages_.back() : std::string();
}

}  // namespace kelvaro::app
