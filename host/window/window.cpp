/*
 * Opens a GTK window around a WebKit view, serves the view's page from memory and carries text
 * both ways between page and host. open() builds the context, the content manager, the settings
 * and the view, then loads the page; from there GTK and WebKit call the free functions here from
 * the main loop. Page messages go through receive_message to the handler given to open(), while
 * push() and run_script() send the other way. Both directions share one Parts object, whose
 * pointers turn null when the user closes the window; sending then does nothing and run() returns.
 */
#include "window/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/log/log.hpp"
#include "window/page_resources.hpp"
#include "window/web_view_setup.hpp"

namespace kelvaro::app {

// Signal handlers receive the raw address of this object as their user data, so it lives on the
// heap: moving the unique_ptr from open() into the AppWindow leaves that address unchanged.
struct AppWindow::Parts {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  MessageHandler on_message;
};

namespace {

constexpr std::string_view log_target = "kelvaro";

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto resource = page_resource(uri);
  if (!resource) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page resource");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static, so the stream can borrow them.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      resource->body.data(), gssize(resource->body.size()), nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(resource->body.size()));
  webkit_uri_scheme_response_set_content_type(response, std::string(resource->mime_type).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool is_own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(page_origin);
}

// Only our own page is ever loaded; links and new windows are refused here and
// opened, when the page asks for it, through the host's https-only opener.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision to WebKit's default handling; TRUE, as below, tells it that this
  // handler has decided.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (is_own_page(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  // Reached by a navigation to a foreign address and by a request for a new window, even one for
  // our own page.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean receive_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
  auto* parts = static_cast<AppWindow::Parts*>(data);
  if (!jsc_value_is_string(value)) {
    platform::log::log_warn(log_target, "page message dropped: not a text");
    webkit_script_message_reply_return_error_message(reply, "not a text");
    return TRUE;
  }
  // The handler gets a view of this copy, which is freed right after the call, so it must copy
  // whatever it wants to keep.
  char* text = jsc_value_to_string(value);
  const auto handled = parts->on_message(text);
  g_free(text);
  // A reply left unset answers the page with undefined: done.
  if (!handled)
    webkit_script_message_reply_return_error_message(reply, handled.error().full().c_str());
  return TRUE;
}

// A crashed page process leaves an empty window; loading the page again
// starts the view afresh, and its ready message resynchronises the copier.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // Here the host itself ended the process, so a reload would undo that.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  platform::log::log_warn(
      log_target, "page process ended ({}); loading the page again",
      reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
  webkit_web_view_load_uri(view, std::string(page_origin).c_str());
}

// Closing the window ends the main loop; the widgets are gone with it.
void window_destroyed(GtkWidget*, gpointer data) {
  auto* parts = static_cast<AppWindow::Parts*>(data);
  parts->window = nullptr;
  parts->view = nullptr;
  gtk_main_quit();
}

// The scheme is registered before a view exists, so the first load already finds its handler.
WebKitWebContext* make_context() {
  WebKitWebContext* context = new_web_context();
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(),
                                         serve_scheme_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), std::string(page_scheme).c_str());
  return context;
}

}  // namespace

platform::Result<std::unique_ptr<AppWindow>> AppWindow::open(const WindowConfig& config,
                                                             MessageHandler on_message) {
  if (!gtk_init_check(nullptr, nullptr)) return platform::fail("cannot open the display");

  auto parts = std::make_unique<Parts>();
  parts->on_message = std::move(on_message);

  WebKitWebContext* context = make_context();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the name is registered, so that no message can arrive without a receiver. The
  // detail after the colons has to match the registered name, which the page uses as
  // messageHandlers.kelvaro.
  g_signal_connect(content, "script-message-with-reply-received::kelvaro",
                   G_CALLBACK(receive_message), parts.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kelvaro",
                                                                         nullptr);
  WebKitSettings* settings = new_web_settings();

  // The context and the content manager can be set only while the view is constructed, hence the
  // properties here.
  parts->view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "user-content-manager", content, nullptr));
  // The view holds its own references by now; these calls drop the ones from creation.
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(parts->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(parts->view, "web-process-terminated", G_CALLBACK(reload_after_crash), nullptr);

  parts->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(parts->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(parts->window), config.width, config.height);
  // The window takes over the view's floating reference, so destroying the window also lets go of
  // the view. That is why window_destroyed clears both pointers together.
  gtk_container_add(GTK_CONTAINER(parts->window), GTK_WIDGET(parts->view));
  g_signal_connect(parts->window, "destroy", G_CALLBACK(window_destroyed), parts.get());

  webkit_web_view_load_uri(parts->view, std::string(page_origin).c_str());
  gtk_widget_show_all(parts->window);
  return std::unique_ptr<AppWindow>(new AppWindow(std::move(parts)));
}

AppWindow::AppWindow(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

AppWindow::~AppWindow() {
  if (parts_->window == nullptr) return;
  // Not closed by the user: no quit is wanted from the destroy signal now.
  g_signal_handlers_disconnect_by_data(parts_->window, parts_.get());
  gtk_widget_destroy(parts_->window);
}

void AppWindow::run_script(std::string_view script) {
  if (parts_->view == nullptr) return;
  webkit_web_view_evaluate_javascript(parts_->view, script.data(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::push(std::string_view message) {
  if (parts_->view == nullptr) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The message need not end in a zero byte, so it is copied by length, and the variant takes over
  // the copy. It has to be valid UTF-8. The key is the name under which the call's code sees the
  // value.
  g_variant_dict_insert_value(&dict, "message",
                              g_variant_new_take_string(g_strndup(message.data(), message.size())));
  // The call takes a reference of its own but leaves a floating one afloat, which would keep
  // every message ever pushed: the arguments are ours to drop once it returns.
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
  static constexpr std::string_view call = "kelvaro.receive(message)";
  webkit_web_view_call_async_javascript_function(parts_->view, call.data(), gssize(call.size()),
                                                 arguments, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  g_variant_unref(arguments);
}

void AppWindow::run() {
  gtk_main();
}

}  // namespace kelvaro::app
