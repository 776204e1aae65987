#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feeds/subscriptions.hpp"
#include "feeds/venue_protocol.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::feeds {

// The symbol's spot market on Bybit: "BTC" -> "BTCUSDT", letter case as given.
std::string bybit_key(std::string_view symbol);

// The level-1 order book subscription of one key:
// {"op":"subscribe","args":["orderbook.1.BTCUSDT"]}.
std::string bybit_subscribe(std::string_view key);

// {"op":"ping"}
std::string bybit_ping();

// The best bid and ask known for one key on the current connection.
struct BybitTop {
  std::optional<double> bid{};
  std::optional<double> ask{};

  bool operator==(const BybitTop&) const = default;
};

// The best level of every key seen on the current connection. Bybit sends a snapshot and
// then deltas that may carry one side only, so a quote needs what earlier frames said.
using BybitBooks = std::unordered_map<std::string, BybitTop, KeyHash, std::equal_to<>>;

// One frame of a topic "orderbook.1.<key>": a "snapshot" replaces both sides of the key's
// book, any other frame is a delta that changes only the sides it carries (a first level of
// size zero empties its side). A quote once both sides are known, with the event time from
// the integer "ts" when it is there. A frame that does not read changes nothing; other topics
// and frames without "data" yield nothing. The key is a view into the parser's document.
std::optional<TopOfBook> parse_bybit(platform::json::JsonParser& parser, BybitBooks& books,
                                     std::string_view text);

// The Bybit spot stream: level-1 order books, kept per key for the length of one connection.
class BybitProtocol final : public VenueProtocol {
 public:
  // The address is Endpoints::bybit_ws.
  explicit BybitProtocol(std::string feed_url);
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<BybitProtocol>(feed_url());
  }

  std::string stream_key(std::string_view symbol) const override;
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override;
  std::optional<std::string> ping_text() const override;
  std::optional<TopOfBook> parse_text(std::string_view text) override;
  // A new connection starts with no book: its deltas must not complete a side left over from
  // the last one.
  void reset_state() override;

 private:
  platform::json::JsonParser parser_;
  BybitBooks books_;
};

}  // namespace kelvaro::feeds
