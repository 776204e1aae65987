#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/venue_protocol.hpp"
#include "platform/async/time.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::feeds {

// The symbol's spot pair on Gate: "SOL" -> "SOL_USDT", letter case as given.
std::string gate_key(std::string_view symbol);

// The time field Gate wants in every request: whole seconds since 1970, 0 before 1970.
std::uint64_t gate_time(platform::async::WallClock::time_point now);

// The book-ticker subscription of one pair at the time `now`:
// {"time":86400,"channel":"spot.book_ticker","event":"subscribe","payload":["BTC_USDT"]}.
std::string gate_subscribe(std::string_view key, platform::async::WallClock::time_point now);

// The application-level ping at the time `now`: {"time":86400,"channel":"spot.ping"}.
std::string gate_ping(platform::async::WallClock::time_point now);

// A book-ticker update: channel "spot.book_ticker", event "update", a "result" with the
// strings "s", "b" and "a", and the event time from the integer "time_ms" when it is there.
// Nothing for every other frame (subscription replies, pongs, errors) and for prices that are
// not decimal numbers. The key is a view into the parser's document.
std::optional<TopOfBook> parse_gate(platform::json::JsonParser& parser, std::string_view text);

// The Gate spot stream: one book-ticker subscription per pair and a "spot.ping" request, both
// stamped with the wall clock when they are made.
class GateProtocol final : public VenueProtocol {
 public:
  // The address is Endpoints::gate_ws.
  explicit GateProtocol(std::string feed_url);
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<GateProtocol>(feed_url());
  }

  std::string stream_key(std::string_view symbol) const override;
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override;
  std::optional<std::string> ping_text() const override;
  std::optional<TopOfBook> parse_text(std::string_view text) override;

 private:
  platform::json::JsonParser parser_;
};

}  // namespace kelvaro::feeds
