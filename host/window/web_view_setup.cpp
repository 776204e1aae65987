#include "window/web_view_setup.hpp"

namespace kelvaro::app {

// The page's script is a few milliseconds per push: JavaScriptCore's optimising
// tiers keep recompiling it on their own thread for little gain. Measured on
// the window replaying recorded pushes: without them the push's script takes
// about 0.5 ms longer, yet the window's processes spend 1.1 to 1.6 % of a core
// less, and the web process holds 11 to 12 MB less.
void set_web_process_options() {
  g_setenv("JSC_useDFGJIT", "false", FALSE);
}

// Measured over the program's three processes (proportional set size, one
// window on Xvfb, 10 s after start): about 295 MB with WebKit's defaults,
// 203 MB with hardware acceleration off, 201 MB when the context is also
// ephemeral. The document-viewer cache model made no difference at start and
// keeps WebKit's memory caches at their smallest over a long run.
WebKitWebContext* new_web_context() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* new_web_settings() {
  return webkit_settings_new_with_settings("enable-developer-extras", FALSE,
                                           "hardware-acceleration-policy",
                                           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
}

}  // namespace kelvaro::app
