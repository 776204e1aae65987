#pragma once

#include "platform/http/client.hpp"

namespace kelvaro {

// Sends the request and runs on_done once on the GLib main context that is the calling
// thread's default (on the UI thread, GTK's own), from an idle source at default priority, so
// it never runs inside this call. If that context is destroyed first, on_done is dropped unrun.
void send_on_main_context(const platform::http::HttpClient& client,
                          platform::http::HttpRequest request,
                          platform::http::HttpCompletion on_done);

}  // namespace kelvaro
