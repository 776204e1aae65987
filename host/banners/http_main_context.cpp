#include "banners/http_main_context.hpp"

#include <glib.h>

#include <memory>
#include <utility>

namespace kelvaro {
namespace {

struct Delivery {
  platform::http::HttpCompletion on_done;
  platform::Result<platform::http::HttpResponse> result;
};

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  std::exchange(delivery->on_done, nullptr)(std::move(delivery->result));
  return G_SOURCE_REMOVE;
}

void free_delivery(gpointer data) {
  delete static_cast<Delivery*>(data);
}

using ContextRef = std::unique_ptr<GMainContext, decltype(&g_main_context_unref)>;

}  // namespace

void send_on_main_context(const platform::http::HttpClient& client,
                          platform::http::HttpRequest request,
                          platform::http::HttpCompletion on_done) {
  ContextRef context(g_main_context_ref_thread_default(), g_main_context_unref);
  // Runs on the driver's thread: it only queues the delivery on the context.
  client.start(std::move(request),
               [context = std::move(context), on_done = std::move(on_done)](
                   platform::Result<platform::http::HttpResponse> result) mutable {
                 auto delivery = std::make_unique<Delivery>(std::move(on_done), std::move(result));
                 GSource* source = g_idle_source_new();
                 g_source_set_callback(source, deliver, delivery.release(), free_delivery);
                 g_source_attach(source, context.get());
                 g_source_unref(source);
               });
}

}  // namespace kelvaro
