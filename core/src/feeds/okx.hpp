#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/venue_protocol.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::feeds {

// The symbol's spot instrument on OKX: "SOL" -> "SOL-USDT", letter case as given.
std::string okx_key(std::string_view symbol);

// The subscription of one instrument to the best bid/offer channel:
// {"op":"subscribe","args":[{"channel":"bbo-tbt","instId":"BTC-USDT"}]}.
std::string okx_subscribe(std::string_view key);

// OKX wants the bare text "ping"; it answers "pong", which parses to nothing.
std::string okx_ping();

// A data push: an object with "arg" (its "instId" is the key) and "data", a list of entries
// whose first one gives the first bid and ask price and, from its "ts" text, the event time.
// Every entry and level must be well formed although only the first ones are used. A "ts"
// that is not a decimal integer only drops the event time. Nothing for every other frame
// (subscription replies, "pong", errors) and for prices that are not decimal numbers. The key
// is a view into the parser's document.
std::optional<TopOfBook> parse_okx(platform::json::JsonParser& parser, std::string_view text);

// The OKX public stream: one "bbo-tbt" subscription per instrument and a text ping.
class OkxProtocol final : public VenueProtocol {
 public:
  // The address is Endpoints::okx_ws.
  explicit OkxProtocol(std::string feed_url);
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<OkxProtocol>(feed_url());
  }

  std::string stream_key(std::string_view symbol) const override;
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override;
  std::optional<std::string> ping_text() const override;
  std::optional<TopOfBook> parse_text(std::string_view text) override;

 private:
  platform::json::JsonParser parser_;
};

}  // namespace kelvaro::feeds
