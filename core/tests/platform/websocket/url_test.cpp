/*
 * Pins down how a websocket address is split into TLS flag, host, port and request target, and
 * which addresses are refused for which reason. Good addresses are compared as a whole parsed
 * value plus the Host header built from it, bad ones by the two ends of their error chain.
 */
#include <gtest/gtest.h>

#include "platform/websocket/url.hpp"

namespace kelvaro::platform::websocket {
namespace {

struct GoodCase {
  std::string text;
  WsUrl url;
  std::string host_header;
};

class WsUrlGoodTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(WsUrlGoodTest, Parses) {
  auto url = parse_ws_url(GetParam().text);
  ASSERT_TRUE(url) << url.error().full();
  EXPECT_EQ(*url, GetParam().url);
  EXPECT_EQ(url->host_header(), GetParam().host_header);
}

// A query without a path gets a slash in front, so "?a=1" becomes "/?a=1".
INSTANTIATE_TEST_SUITE_P(
    Addresses, WsUrlGoodTest,
    ::testing::Values(
        GoodCase{"wss://stream.binance.com:9443/ws",
                 {true, "stream.binance.com", 9443, "/ws"},
                 "stream.binance.com:9443"},
        GoodCase{
            "wss://api.gateio.ws/ws/v4/", {true, "api.gateio.ws", 443, "/ws/v4/"}, "api.gateio.ws"},
        GoodCase{"WSS://host", {true, "host", 443, "/"}, "host"},
        GoodCase{"ws://127.0.0.1:8080", {false, "127.0.0.1", 8080, "/"}, "127.0.0.1:8080"},
        GoodCase{"ws://h:80?a=1", {false, "h", 80, "/?a=1"}, "h"},
        GoodCase{"wss://[::1]:9443/p?q", {true, "::1", 9443, "/p?q"}, "[::1]:9443"}));

class WsUrlBadTest : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(WsUrlBadTest, IsRefusedWithTheReason) {
  auto url = parse_ws_url(GetParam().first);
  ASSERT_FALSE(url);
  // The outermost message quotes the address exactly as given; the innermost one carries the
  // reason.
  EXPECT_EQ(url.error().top(), "invalid websocket address \"" + GetParam().first + "\"");
  EXPECT_EQ(url.error().chain().back(), GetParam().second);
}

// Ports 0 and 65536 sit just outside the accepted range of 1 to 65535. The CR LF in the last row
// would, if let through, end the request line early and add a header to the handshake.
INSTANTIATE_TEST_SUITE_P(
    Addresses, WsUrlBadTest,
    ::testing::Values(std::pair{"https://host/ws", "the scheme must be ws or wss"},
                      std::pair{"wss://", "missing host"}, std::pair{"wss://:443/", "missing host"},
                      std::pair{"wss://host:0/", "invalid port \"0\""},
                      std::pair{"wss://host:65536/", "invalid port \"65536\""},
                      std::pair{"wss://host:/", "invalid port \"\""},
                      std::pair{"wss://host:12a/", "invalid port \"12a\""},
                      std::pair{"wss://user:pw@host/", "user information is not supported"},
                      std::pair{"wss://ho st/", "invalid host name"},
                      std::pair{"wss://[::1/", "unclosed IPv6 address"},
                      std::pair{"wss://[::1]x/", "unexpected text after the host"},
                      std::pair{"wss://host/a#frag", "fragments are not allowed"},
                      std::pair{"wss://host/a b", "invalid character in the path"},
                      std::pair{"wss://host/a\r\nX: y", "invalid character in the path"}));

}  // namespace
}  // namespace kelvaro::platform::websocket
