#include "banners/maker_site.hpp"

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "banners/http_main_context.hpp"
#include "platform/http/client.hpp"
#include "platform/text/utf8.hpp"

namespace kelvaro::app {
namespace {

constexpr std::chrono::seconds request_limit{5};

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  delete static_cast<Task*>(data);
}

}  // namespace

bool site_looks_disabled() {
  const char* value = std::getenv("DISABLE_UPDATE_CHECK");
  return value != nullptr && platform::text::is_valid_utf8(value);
}

void run_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) {
  GMainContext* context = g_main_context_ref_thread_default();
  GSource* source = g_timeout_source_new(guint(delay.count()));
  g_source_set_callback(source, run_task, new Task(std::move(task)), free_task);
  g_source_attach(source, context);
  g_source_unref(source);
  g_main_context_unref(context);
}

void get_from_site(std::string address, std::string user_agent,
                   platform::http::HttpCompletion on_done) {
  auto client = platform::http::HttpClient::create();
  if (!client) {
    // Still heard from the main context, as every other outcome is.
    run_after(std::chrono::milliseconds{0},
              [on_done = std::move(on_done), error = std::move(client.error())]() mutable {
                on_done(std::unexpected(std::move(error)));
              });
    return;
  }
  send_on_main_context(*client,
                       platform::http::HttpRequest::get(std::move(address))
                           .header("User-Agent", std::move(user_agent))
                           .time_out(request_limit),
                       std::move(on_done));
}

}  // namespace kelvaro::app
