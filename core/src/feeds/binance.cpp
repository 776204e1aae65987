/*
 * Turns symbols into Binance stream subscriptions and incoming frames into top-of-book quotes. A
 * symbol becomes a key, and the keys become lower-case stream names inside one JSON request.
 * Incoming text goes through the protocol object's own parser, and the protocol methods only
 * forward to the free functions, which hold the logic.
 */
#include "feeds/binance.hpp"

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <utility>

#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/text/decimal.hpp"
#include "platform/text/unicode_case.hpp"

namespace kelvaro::feeds {
namespace {

// Views into the parser's document, so a frame costs no string copies.
struct BookTicker {
  std::string_view s;
  std::string_view b;
  std::string_view a;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(BookTicker, (), (s, b, a))

}  // namespace

std::string binance_key(std::string_view symbol) {
  std::string key(symbol);
  key += "USDT";
  return key;
}

std::vector<std::string> binance_streams(std::span<const std::string> keys) {
  std::vector<std::string> streams;
  streams.reserve(keys.size());
  for (const std::string& key : keys) {
    std::string stream;
    // 11 is the length of "@bookTicker", so the appends below fit without another allocation.
    stream.reserve(key.size() + 11);
    for (char c : key) stream += platform::text::ascii_lower(c);
    stream += "@bookTicker";
    streams.push_back(std::move(stream));
  }
  return streams;
}

std::string binance_subscribe(std::span<const std::string> keys) {
  // nlohmann::json writes members sorted by their names: id, method, params.
  const nlohmann::json request = {
      {"id", 1},
      {"method", "SUBSCRIBE"},
      {"params", binance_streams(keys)},
  };
  return platform::json::write_compact(request);
}

std::optional<TopOfBook> parse_binance(platform::json::JsonParser& parser, std::string_view text) {
  auto ticker = platform::json::read_json<BookTicker>(parser, text);
  // Subscription replies end here, since they lack the ticker's strings.
  if (!ticker) return std::nullopt;
  const std::optional<double> bid = platform::text::read_decimal(ticker->b);
  const std::optional<double> ask = platform::text::read_decimal(ticker->a);
  if (!bid || !ask) return std::nullopt;
  // The prices are copied out as numbers, but the key still points into the parser's document, so
  // it must be used or copied before the parser reads another frame.
  return TopOfBook{.key = ticker->s, .ts = std::nullopt, .bid = *bid, .ask = *ask};
}

BinanceProtocol::BinanceProtocol(std::string feed_url)
    : VenueProtocol(model::Venue::Binance, std::move(feed_url)) {}

std::string BinanceProtocol::stream_key(std::string_view symbol) const {
  return binance_key(symbol);
}

std::vector<std::string> BinanceProtocol::subscribe_messages(
    std::span<const std::string> keys) const {
  // One message however many keys there are; with no keys it still goes out, with an empty params
  // array.
  return {binance_subscribe(keys)};
}

std::optional<TopOfBook> BinanceProtocol::parse_text(std::string_view text) {
  return parse_binance(parser_, text);
}

}  // namespace kelvaro::feeds
