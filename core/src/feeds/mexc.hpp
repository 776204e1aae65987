#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/venue_protocol.hpp"

namespace kelvaro::feeds {

// MEXC's aggregated best bid/ask channel in its protobuf form, every 10 ms; a subscription
// names it followed by the stream key.
inline constexpr std::string_view kMexcBookTickerChannel =
    "spot@public.aggre.bookTicker.v3.api.pb@10ms@";

// The symbol's spot market on MEXC: "BTC" -> "BTCUSDT", letter case as given.
std::string mexc_key(std::string_view symbol);

// The book-ticker subscription of one key:
// {"method":"SUBSCRIPTION","params":["spot@public.aggre.bookTicker.v3.api.pb@10ms@BTCUSDT"]}.
std::string mexc_subscribe(std::string_view key);

// {"method":"PING"}
std::string mexc_ping();

// One binary push (PushDataV3ApiWrapper): the key from its symbol (field 3) when it carries
// one, even an empty one, else from the end of its channel (field 1) after the last "@"; the
// event time from send_time (field 6); the prices from the embedded book ticker (field 315,
// bid_price 1 and ask_price 3). Decoded strictly: a known field with another wire type,
// invalid UTF-8 in a known text, or any malformed field gives nothing, as do a push without
// a book ticker and prices that are not decimal numbers. The key is a view into the payload.
std::optional<TopOfBook> parse_mexc(std::string_view payload);

// The MEXC spot stream: JSON subscriptions and pings, protobuf pushes in binary frames.
class MexcProtocol final : public VenueProtocol {
 public:
  // The address is Endpoints::mexc_ws.
  explicit MexcProtocol(std::string feed_url);
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<MexcProtocol>(feed_url());
  }

  std::string stream_key(std::string_view symbol) const override;
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override;
  std::optional<std::string> ping_text() const override;
  // Text frames are only replies to subscriptions and pings.
  std::optional<TopOfBook> parse_text(std::string_view text) override;
  std::optional<TopOfBook> parse_binary(std::string_view payload) override;
  // MEXC takes at most 30 subscriptions on one connection; any further one is invalid.
  std::optional<std::size_t> subscriptions_per_connection() const override { return 30; }
};

}  // namespace kelvaro::feeds
