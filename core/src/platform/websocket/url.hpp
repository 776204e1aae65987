#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace kelvaro::platform::websocket {

// A ws:// or wss:// address taken apart for connecting.
struct WsUrl {
  bool tls = false;
  std::string host;  // an IPv6 literal without its brackets
  std::uint16_t port = 0;
  std::string target;  // path and query, at least "/"

  // The Host header's value: the port is left out when it is the scheme's default.
  std::string host_header() const;

  bool operator==(const WsUrl&) const = default;
};

// Reads "ws://host[:port][/path][?query]" or the same with "wss"; default ports 80 and 443.
// User information, fragments, and characters that could break the request line or the Host
// header are refused.
Result<WsUrl> parse_ws_url(std::string_view url);

}  // namespace kelvaro::platform::websocket
