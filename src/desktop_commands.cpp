/*
 * Serves page requests that need the desktop: opening a link, opening a transaction in the
 * explorer and copying text. add_desktop_commands registers one handler for each with the bridge;
 * a handler reads its members from the message, checks them and then acts, so a failed check
 * leaves the desktop untouched. Both ways to the browser pass is_https_address first.
 */
#include "desktop_commands.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <boost/describe/class.hpp>

#include <string>
#include <utility>

#include "platform/base58.hpp"
#include "platform/json_read.hpp"

namespace kelvaro::app {
namespace {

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

platform::Result<void> open_link(platform::JsonParser& parser, std::string_view message) {
  auto command = platform::read_json<OpenLink>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  if (!is_https_address(command->url)) return platform::fail("not an https address");
  open_in_browser(command->url);
  return {};
}

// The page names only the signature; the address is built here, so that no
// text from the page can point the browser anywhere but the explorer.
platform::Result<void> open_transaction(const std::string& explorer, platform::JsonParser& parser,
                                        std::string_view message) {
  auto command = platform::read_json<OpenTransaction>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  auto page = transaction_page(explorer, command->signature);
  if (!page) return platform::fail("not a transaction signature, or the explorer is not https");
  open_in_browser(*page);
  return {};
}

platform::Result<void> copy_text(platform::JsonParser& parser, std::string_view message) {
  auto command = platform::read_json<CopyText>(parser, message);
  if (!command) return platform::fail(std::move(command.error()));
  // GTK keeps its own copy of the text, so the command may go out of scope. The length counts
  // bytes, not characters.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), command->text.c_str(),
                         gint(command->text.size()));
  return {};
}

}  // namespace

bool is_https_address(std::string_view address) {
  // An address is one token: blanks and control characters have no place in it.
  for (const char c : address)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  GUri* uri = g_uri_parse(std::string(address).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  // The host and scheme texts belong to the parsed address, so the verdict is reached before it is
  // released.
  const char* host = g_uri_get_host(uri);
  const bool https =
      g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 && host != nullptr && *host != '\0';
  g_uri_unref(uri);
  return https;
}

std::optional<std::string> transaction_page(std::string_view explorer, std::string_view signature) {
  constexpr std::size_t kSignatureBytes = 64;
  auto bytes = platform::base58_decode(signature);
  // The length is checked on the decoded bytes, since base58 texts for the same 64 bytes' worth of
  // data vary in length.
  if (!bytes || bytes->size() != kSignatureBytes) return std::nullopt;
  std::string page = std::string(explorer) + std::string(signature);
  if (!is_https_address(page)) return std::nullopt;
  return page;
}

void add_desktop_commands(CommandBridge& bridge, std::string explorer) {
  bridge.on("open_link", open_link);
  bridge.on("open_tx", [explorer = std::move(explorer)](platform::JsonParser& parser,
                                                        std::string_view message) {
    return open_transaction(explorer, parser, message);
  });
  bridge.on("copy", copy_text);
}

}  // namespace kelvaro::app
