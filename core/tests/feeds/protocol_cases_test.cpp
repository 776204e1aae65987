// What every exchange's protocol shares, one row per exchange: its stream keys, the escaping of
// a hostile symbol in its subscribe text, and its members as the feed loop sees them. What only
// one exchange does (its frames, its book, its clock) is tested in that exchange's own file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/binance.hpp"
#include "feeds/bybit.hpp"
#include "feeds/gate.hpp"
#include "feeds/mexc.hpp"
#include "feeds/okx.hpp"
#include "platform/async/time.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;

struct KeyCase {
  std::string_view symbol;
  std::string_view key;
};

struct ProtocolCase {
  std::string_view name;
  model::Venue venue;
  std::string_view feed_url;
  std::unique_ptr<VenueProtocol> (*make)(std::string feed_url);
  std::string (*key)(std::string_view symbol);  // the exchange's own key function
  std::vector<KeyCase> keys;
  // A symbol made to break out of the subscribe text's JSON, and the request its subscribe
  // text must read back as, written as JSON.
  std::string_view hostile_symbol;
  std::string (*subscribe)(const std::string& key);
  std::string_view hostile_request;
  // Whether it pings with a text of its own, not a websocket Ping frame.
  bool has_ping_text;
  std::optional<std::string_view> ping_text;  // absent when it carries the time
  // One frame of a quote, of the kind the exchange sends them in; a frame of the other kind
  // with the same bytes yields nothing.
  std::string frame;
  bool binary;
  TopOfBook quote;
};

template <class Protocol>
std::unique_ptr<VenueProtocol> make(std::string feed_url) {
  return std::make_unique<Protocol>(std::move(feed_url));
}

// MEXC's book ticker push: symbol, send time and the best prices, as protobuf bytes.
std::string mexc_push() {
  using test_support::length_field;
  return length_field(3, "BTCUSDT") + test_support::varint_field(6, 1736409765051) +
         length_field(315, length_field(1, "93387.29") + length_field(3, "93387.30"));
}

const std::vector<ProtocolCase>& protocol_cases() {
  static const std::vector<ProtocolCase> cases = {
      {
          .name = "Binance",
          .venue = model::Venue::Binance,
          .feed_url = "wss://127.0.0.1:9443/ws",
          .make = make<BinanceProtocol>,
          .key = binance_key,
          .keys = {{"BTC", "BTCUSDT"}, {"1000Sats", "1000SatsUSDT"}, {"SOL", "SOLUSDT"}},
          .hostile_symbol = R"(A"],"X\)",
          .subscribe = [](const std::string& key) { return binance_subscribe(std::span(&key, 1)); },
          .hostile_request =
              R"({"id":1,"method":"SUBSCRIBE","params":["a\"],\"x\\usdt@bookTicker"]})",
          .has_ping_text = false,
          .ping_text = std::nullopt,
          .frame = R"({"s":"ETHUSDT","b":"12.50","a":"12.75"})",
          .binary = false,
          .quote = {.key = "ETHUSDT", .ts = std::nullopt, .bid = 12.5, .ask = 12.75},
      },
      {
          .name = "Bybit",
          .venue = model::Venue::Bybit,
          .feed_url = "wss://127.0.0.1/v5/public/spot",
          .make = make<BybitProtocol>,
          .key = bybit_key,
          .keys = {{"BTC", "BTCUSDT"}, {"1000Sats", "1000SatsUSDT"}},
          .hostile_symbol = R"(A"],"X\)",
          .subscribe = [](const std::string& key) { return bybit_subscribe(key); },
          .hostile_request = R"({"op":"subscribe","args":["orderbook.1.A\"],\"X\\USDT"]})",
          .has_ping_text = true,
          .ping_text = R"({"op":"ping"})",
          .frame =
              R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
          .binary = false,
          .quote = {.key = "BTCUSDT", .ts = std::nullopt, .bid = 1, .ask = 2},
      },
      {
          .name = "MEXC",
          .venue = model::Venue::MEXC,
          .feed_url = "wss://127.0.0.1/ws",
          .make = make<MexcProtocol>,
          .key = mexc_key,
          .keys = {{"BTC", "BTCUSDT"}, {"1000Sats", "1000SatsUSDT"}},
          .hostile_symbol = R"(A"],"X\)",
          .subscribe = [](const std::string& key) { return mexc_subscribe(key); },
          .hostile_request =
              R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.bookTicker.v3.api.pb@10ms@A\"],\"X\\USDT"]})",
          .has_ping_text = true,
          .ping_text = R"({"method":"PING"})",
          .frame = mexc_push(),
          .binary = true,
          .quote = {.key = "BTCUSDT", .ts = 1736409765051, .bid = 93387.29, .ask = 93387.3},
      },
      {
          .name = "Gate",
          .venue = model::Venue::Gate,
          .feed_url = "wss://127.0.0.1/ws/v4/",
          .make = make<GateProtocol>,
          .key = gate_key,
          .keys = {{"SOL", "SOL_USDT"}, {"1000Sats", "1000Sats_USDT"}, {"BTC", "BTC_USDT"}},
          .hostile_symbol = R"(A"],"X\)",
          .subscribe =
              [](const std::string& key) {
                return gate_subscribe(key, platform::async::WallClock::time_point{} + 86400900ms);
              },
          .hostile_request =
              R"({"time":86400,"channel":"spot.book_ticker","event":"subscribe","payload":["A\"],\"X\\_USDT"]})",
          .has_ping_text = true,
          .ping_text = std::nullopt,
          .frame =
              R"({"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
          .binary = false,
          .quote = {.key = "BTC_USDT", .ts = std::nullopt, .bid = 19079.55, .ask = 19079.78},
      },
      {
          .name = "OKX",
          .venue = model::Venue::OKX,
          .feed_url = "wss://127.0.0.1:8443/ws/v5/public",
          .make = make<OkxProtocol>,
          .key = okx_key,
          .keys = {{"SOL", "SOL-USDT"}, {"1000Sats", "1000Sats-USDT"}, {"BTC", "BTC-USDT"}},
          .hostile_symbol = R"(A"}],"X\)",
          .subscribe = [](const std::string& key) { return okx_subscribe(key); },
          .hostile_request =
              R"({"op":"subscribe","args":[{"channel":"bbo-tbt","instId":"A\"}],\"X\\-USDT"}]})",
          .has_ping_text = true,
          .ping_text = "ping",
          .frame =
              R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"1597026383085"}]})",
          .binary = false,
          .quote = {.key = "BTC-USDT", .ts = 1597026383085, .bid = 8.5, .ask = 9},
      },
  };
  return cases;
}

class ExchangeProtocol : public ::testing::TestWithParam<ProtocolCase> {};

// The key keeps the symbol's letter case, from the exchange's function and the protocol alike.
TEST_P(ExchangeProtocol, KeysKeepTheLetterCase) {
  const ProtocolCase& c = GetParam();
  const std::unique_ptr<VenueProtocol> protocol = c.make(std::string(c.feed_url));
  for (const KeyCase& k : c.keys) {
    SCOPED_TRACE(k.symbol);
    EXPECT_EQ(c.key(k.symbol), k.key);
    EXPECT_EQ(protocol->stream_key(k.symbol), k.key);
  }
}

// A symbol is data, never JSON text: quotes and backslashes come out escaped, and the request
// holds nothing but what it should.
TEST_P(ExchangeProtocol, SubscribeKeysAreEscapedByTheJsonWriter) {
  const ProtocolCase& c = GetParam();
  const std::string key = c.key(c.hostile_symbol);
  EXPECT_EQ(nlohmann::json::parse(c.subscribe(key)), nlohmann::json::parse(c.hostile_request));
}

TEST_P(ExchangeProtocol, MembersOfTheFeed) {
  const ProtocolCase& c = GetParam();
  const std::unique_ptr<VenueProtocol> protocol = c.make(std::string(c.feed_url));
  EXPECT_EQ(protocol->venue(), c.venue);
  EXPECT_EQ(protocol->feed_url(), c.feed_url);
  EXPECT_EQ(protocol->ping_text().has_value(), c.has_ping_text);
  if (c.ping_text) {
    EXPECT_EQ(protocol->ping_text(), *c.ping_text);
  }
  const std::optional<TopOfBook> as_sent =
      c.binary ? protocol->parse_binary(c.frame) : protocol->parse_text(c.frame);
  EXPECT_EQ(as_sent, c.quote);
  const std::optional<TopOfBook> other_kind =
      c.binary ? protocol->parse_text(c.frame) : protocol->parse_binary(c.frame);
  EXPECT_EQ(other_kind, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, ExchangeProtocol, ::testing::ValuesIn(protocol_cases()),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kelvaro::feeds
