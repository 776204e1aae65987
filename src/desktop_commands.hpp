#pragma once

#include <string_view>

#include "command_bridge.hpp"

namespace kelvaro::app {

// True for an absolute https: address with a host; links open only for those.
bool is_https_address(std::string_view address);

// The page's requests that the host serves itself: "open_link" {url} hands an
// https address to the system's default opener (a failure of the opener is
// ignored), "copy" {text} puts the text on the clipboard; its outcome goes back
// to the page, and a failure is logged as "copy failed: {}".
void add_desktop_commands(CommandBridge& bridge);

}  // namespace kelvaro::app
