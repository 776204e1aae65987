#include "bridge/desktop_commands.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <boost/describe/class.hpp>

#include <string>
#include <utility>

#include "platform/json/read.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"

namespace kelvaro::app {
namespace {

// The listing rows are the page's copiers, so a failed copy carries their warning.
constexpr std::string_view copy_log_target = "kelvaro::components::scanner";

struct OpenLink {
  std::string url;
};
BOOST_DESCRIBE_STRUCT(OpenLink, (), (url))

struct OpenTransaction {
  std::string signature;
};
BOOST_DESCRIBE_STRUCT(OpenTransaction, (), (signature))

struct CopyText {
  std::string text;
};
BOOST_DESCRIBE_STRUCT(CopyText, (), (text))

// The system's default opener; what it reports is ignored.
void open_in_browser(const std::string& address) {
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, nullptr, nullptr);
}

platform::Result<void> open_link(platform::json::JsonParser& parser, std::string_view message) {
  auto command = platform::json::read_json<OpenLink>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  if (!is_https_address(command->url)) return platform::fail("not an https address");
  open_in_browser(command->url);
  return {};
}

// The page names only the signature; the address is built here, so that no
// text from the page can point the browser anywhere but the explorer.
platform::Result<void> open_transaction(const std::string& explorer,
                                        platform::json::JsonParser& parser,
                                        std::string_view message) {
  auto command = platform::json::read_json<OpenTransaction>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  auto page = transaction_page(explorer, command->signature);
  if (!page) return platform::fail("not a transaction signature, or the explorer is not https");
  open_in_browser(*page);
  return {};
}

void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer text) {
  gtk_selection_data_set_text(selection, static_cast<const gchar*>(text), -1);
}

void free_text(GtkClipboard*, gpointer text) {
  g_free(text);
}

// `gtk_clipboard_set_text` does this without saying whether the clipboard took
// the text; the page must know, so the text is offered here directly.
platform::Result<void> set_clipboard_text(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return platform::fail("no display to hold the clipboard");
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  gchar* owned = g_strndup(text.data(), text.size());
  const bool taken =
      gtk_clipboard_set_with_data(clipboard, targets, guint(count), give_text, free_text, owned);
  gtk_target_table_free(targets, count);
  if (!taken) {
    // The clipboard ignores the callbacks when it refuses, so the text is ours to free.
    g_free(owned);
    return platform::fail("the clipboard refused the text");
  }
  // Keeps the text on the clipboard after the window closes, where a manager runs.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  return {};
}

platform::Result<void> read_and_copy(platform::json::JsonParser& parser, std::string_view message) {
  auto command = platform::json::read_json<CopyText>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  return set_clipboard_text(command->text);
}

platform::Result<void> copy_text(platform::json::JsonParser& parser, std::string_view message) {
  auto copied = read_and_copy(parser, message);
  if (!copied) platform::log::log_warn(copy_log_target, "copy failed: {}", copied.error().full());
  return copied;
}

}  // namespace

bool is_https_address(std::string_view address) {
  // An address is one token: blanks and control characters have no place in it.
  for (const char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* host = g_uri_get_host(uri);
  const bool https =
      g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 && host != nullptr && *host != '\0';
  g_uri_unref(uri);
  return https;
}

std::optional<std::string> transaction_page(std::string_view explorer, std::string_view signature) {
  constexpr std::size_t kSignatureBytes = 64;
  auto bytes = solana::base58_decode(signature);
  if (!bytes || bytes->size() != kSignatureBytes) return std::nullopt;
  std::string page = std::string(explorer) + std::string(signature);
  if (!is_https_address(page)) return std::nullopt;
  return page;
}

void add_desktop_commands(CommandBridge& bridge, std::string explorer) {
  bridge.on("open_link", open_link);
  bridge.on("open_tx", [explorer = std::move(explorer)](platform::json::JsonParser& parser,
                                                        std::string_view message) {
    return open_transaction(explorer, parser, message);
  });
  bridge.on("copy", copy_text, CommandBridge::FailureLog::Handler);
}

}  // namespace kelvaro::app
