#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace kelvaro::app {

// A main context of the test's own, the thread's default for the test's scope, so that UI tasks
// started in the test run on it.
class OwnMainContext final {
 public:
  OwnMainContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~OwnMainContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  OwnMainContext(const OwnMainContext&) = delete;
  OwnMainContext& operator=(const OwnMainContext&) = delete;

  // Runs the context until done() holds, or at most for the limit; returns done().
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds{20}) {
    bool late = false;
    GSource* timer = g_timeout_source_new(guint(limit.count()));
    g_source_set_callback(timer, set_flag, &late, nullptr);
    g_source_attach(timer, context_);
    while (!done() && !late) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return done();
  }

 private:
  static gboolean set_flag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
};

}  // namespace kelvaro::app
