#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/venue_protocol.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::feeds {

// The symbol's spot market on Binance: "BTC" -> "BTCUSDT", letter case as given.
std::string binance_key(std::string_view symbol);

// The bookTicker stream of each key, in key order: "BTCUSDT" -> "btcusdt@bookTicker".
std::vector<std::string> binance_streams(std::span<const std::string> keys);

// One SUBSCRIBE request for the bookTicker streams of all the keys:
// {"id":1,"method":"SUBSCRIBE","params":["btcusdt@bookTicker",...]}. The id is always 1.
std::string binance_subscribe(std::span<const std::string> keys);

// A bookTicker frame: an object with the strings "s", "b" and "a" (other members skipped),
// or an array of exactly those three strings. Nothing for any other frame, subscription
// replies included, and for prices that are not decimal numbers. The key is a view into the
// parser's document.
std::optional<TopOfBook> parse_binance(platform::json::JsonParser& parser, std::string_view text);

// The Binance spot stream: streams are added by subscribe messages, no ping text (the feed's
// websocket Pings, which Binance answers with Pongs, keep a quiet connection), and no event
// time in the quotes.
class BinanceProtocol final : public VenueProtocol {
 public:
  // The address is Endpoints::binance_ws.
  explicit BinanceProtocol(std::string feed_url);
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<BinanceProtocol>(feed_url());
  }

  std::string stream_key(std::string_view symbol) const override;
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override;
  std::optional<TopOfBook> parse_text(std::string_view text) override;
  // Binance allows 1024 streams on one connection.
  std::optional<std::size_t> subscriptions_per_connection() const override { return 1024; }

 private:
  platform::json::JsonParser parser_;
};

}  // namespace kelvaro::feeds
