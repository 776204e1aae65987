#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_bridge.hpp"

namespace kelvaro::app {

// True for an absolute https: address with a host; links open only for those.
bool is_https_address(std::string_view address);

// The explorer's page of a transaction: `explorer` (the address that a
// signature completes) followed by the signature, only for a base58 text of a
// 64-byte signature and only when the result is an https address.
std::optional<std::string> transaction_page(std::string_view explorer, std::string_view signature);

// The page's requests that the host serves itself: "open_link" {url} hands an
// https address to the system's default opener (a failure of the opener is
// ignored), "open_tx" {signature} opens the explorer's page of a transaction
// the same way, and "copy" {text} puts the text on the clipboard; its outcome
// goes back to the page, and a failure is logged as "copy failed: {}".
void add_desktop_commands(CommandBridge& bridge, std::string explorer);

}  // namespace kelvaro::app
