/*
 * Takes a websocket address apart from left to right: the scheme sets tls, the text up to the
 * first '/', '?' or '#' is split into host and port, and the remainder becomes the target. The
 * scheme has to come first, because the default port depends on tls. The first failure ends the
 * parse, and parse_ws_url adds the whole address to it.
 */
#include "platform/websocket/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/text/unicode_case.hpp"

namespace kelvaro::platform::websocket {
namespace {

constexpr std::uint16_t default_port(bool tls) {
  return tls ? 443 : 80;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text::equal_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool is_ipv6_char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

// Anything printable but space: the target goes into the request line as it stands.
bool is_target_char(char c) {
  return c > ' ' && c < 0x7f && c != '#';
}

Result<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit and takes no sign, so "80a" leaves end short and "+80"
  // fails outright. 70000 fits in unsigned, so the range is checked before the cast could cut it
  // down.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > 65535)
    return fail("invalid port \"" + std::string(text) + "\"");
  return static_cast<std::uint16_t>(value);
}

// Splits "host", "host:port", "[v6]" or "[v6]:port" into the address's host and port.
Result<void> parse_authority(std::string_view authority, WsUrl& url) {
  if (authority.find('@') != std::string_view::npos)
    return fail("user information is not supported");
  // Keeps the port's leading colon, so "host:" leaves ":" and fails as an empty port, while "host"
  // leaves nothing and gets the default.
  std::string_view rest;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed IPv6 address");
    std::string_view host = authority.substr(1, close - 1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_ipv6_char))
      return fail("invalid IPv6 address");
    url.host = host;
    rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return fail("unexpected text after the host");
  } else {
    // An IPv6 address without brackets does not get through: "::1" gives an empty host, and
    // "fe80::1" gives the host "fe80" with the invalid port ":1".
    auto colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    if (host.empty()) return fail("missing host");
    if (!std::all_of(host.begin(), host.end(), is_name_char)) return fail("invalid host name");
    url.host = host;
    if (colon != std::string_view::npos) rest = authority.substr(colon);
  }
  if (rest.empty()) {
    url.port = default_port(url.tls);
    return {};
  }
  auto port = parse_port(rest.substr(1));
  if (!port) return fail(std::move(port.error()));
  url.port = *port;
  return {};
}

Result<WsUrl> parse_parts(std::string_view text) {
  WsUrl url;
  if (starts_with_nocase(text, "wss://")) {
    url.tls = true;
    text.remove_prefix(6);
  } else if (starts_with_nocase(text, "ws://")) {
    text.remove_prefix(5);
  } else {
    return fail("the scheme must be ws or wss");
  }
  auto target_start = text.find_first_of("/?#");
  if (auto done = parse_authority(text.substr(0, target_start), url); !done)
    return fail(std::move(done.error()));
  std::string_view target =
      target_start == std::string_view::npos ? std::string_view() : text.substr(target_start);
  // is_target_char refuses '#' too; checking it first gives fragments their own message.
  if (target.find('#') != std::string_view::npos) return fail("fragments are not allowed");
  if (!std::all_of(target.begin(), target.end(), is_target_char))
    return fail("invalid character in the path");
  url.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
  return url;
}

}  // namespace

std::string WsUrl::host_header() const {
  // Host names cannot contain a colon after parsing, so one here means IPv6: "::1" with port 8080
  // gives "[::1]:8080".
  std::string header = host.find(':') == std::string::npos ? host : "[" + host + "]";
  if (port != default_port(tls)) header += ":" + std::to_string(port);
  return header;
}

Result<WsUrl> parse_ws_url(std::string_view url) {
  return with_context(parse_parts(url), "invalid websocket address \"" + std::string(url) + "\"");
}

}  // namespace kelvaro::platform::websocket
