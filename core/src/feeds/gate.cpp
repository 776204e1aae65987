/*
 * Builds the requests sent to Gate and turns its frames into top-of-book values. The free
 * functions take the time or the parser as an argument and keep nothing between calls;
 * GateProtocol supplies the wall clock and its own parser. Frames that are not book-ticker updates
 * come back as nothing, not as an error.
 */
#include "feeds/gate.hpp"

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <utility>

#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::feeds {
namespace {

// Views into the parser's document, so a frame costs no string copies.
struct BookTicker {
  // The prices arrive as strings and become numbers only in parse_gate.
  std::string_view s;
  std::string_view b;
  std::string_view a;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(BookTicker, (), (s, b, a))

struct Envelope {
  // Optional fields leave the decision about incomplete frames to parse_gate: it insists on all of
  // them but time_ms.
  std::optional<std::int64_t> time_ms;
  std::optional<std::string_view> channel;
  std::optional<std::string_view> event;
  std::optional<BookTicker> result;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(Envelope, (), (time_ms, channel, event, result))

}  // namespace

std::string gate_key(std::string_view symbol) {
  std::string key(symbol);
  key += "_USDT";
  return key;
}

std::uint64_t gate_time(platform::async::WallClock::time_point now) {
  return static_cast<std::uint64_t>(platform::async::unix_millis(now) / 1000);
}

std::string gate_subscribe(std::string_view key, platform::async::WallClock::time_point now) {
  // Ordered as Gate documents its requests, "time" first.
  nlohmann::ordered_json request;
  request["time"] = gate_time(now);
  request["channel"] = "spot.book_ticker";
  request["event"] = "subscribe";
  // The pair goes into a list even though it is alone: ["BTC_USDT"].
  request["payload"] = nlohmann::ordered_json::array({key});
  return platform::json::write_compact(request);
}

std::string gate_ping(platform::async::WallClock::time_point now) {
  nlohmann::ordered_json request;
  request["time"] = gate_time(now);
  request["channel"] = "spot.ping";
  return platform::json::write_compact(request);
}

std::optional<TopOfBook> parse_gate(platform::json::JsonParser& parser, std::string_view text) {
  auto envelope = platform::json::read_json<Envelope>(parser, text);
  // An empty optional compares unequal to the text, so a frame without a channel or event is
  // turned away here too. The result check must come before the reads below, which dereference it.
  if (!envelope || envelope->channel != "spot.book_ticker" || envelope->event != "update" ||
      !envelope->result)
    return std::nullopt;
  // Both prices must be readable; a frame with one bad side is dropped whole, so no half-filled
  // quote leaves here.
  const std::optional<double> bid = platform::text::read_decimal(envelope->result->b);
  if (!bid) return std::nullopt;
  const std::optional<double> ask = platform::text::read_decimal(envelope->result->a);
  if (!ask) return std::nullopt;
  return TopOfBook{.key = envelope->result->s, .ts = envelope->time_ms, .bid = *bid, .ask = *ask};
}

GateProtocol::GateProtocol(std::string feed_url)
    : VenueProtocol(model::Venue::Gate, std::move(feed_url)) {}

std::string GateProtocol::stream_key(std::string_view symbol) const {
  return gate_key(symbol);
}

std::vector<std::string> GateProtocol::subscribe_messages(std::span<const std::string> keys) const {
  // Each text reads the clock anew, as a batch written over a second boundary would.
  return one_text_per_key(keys, [](const std::string& key) {
    return gate_subscribe(key, platform::async::WallClock::now());
  });
}

std::optional<std::string> GateProtocol::ping_text() const {
  return gate_ping(platform::async::WallClock::now());
}

std::optional<TopOfBook> GateProtocol::parse_text(std::string_view text) {
  // The returned key points into parser_'s document, so use or copy it before the next frame is
  // parsed.
  return parse_gate(parser_, text);
}

}  // namespace kelvaro::feeds
