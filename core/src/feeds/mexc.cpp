/*
 * Speaks MEXC's stream in both directions: requests go out as JSON texts, quotes come in as
 * protobuf. A push passes from the wire decoder into a struct of views, and only then are its
 * prices turned into numbers, so a decode error anywhere rejects it before a price is looked at.
 * The protocol class forwards to the free functions, which share no state.
 */
#include "feeds/mexc.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

#include "feeds/protobuf_reader.hpp"
#include "platform/json/write.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::feeds {
namespace {

// The decoded messages, with the field numbers of MEXC's schema. Texts are views into the
// payload.
struct PublicAggreBookTickerV3Api {
  std::string_view bid_price;  // 1
  std::string_view ask_price;  // 3
};

struct PushDataV3ApiWrapper {
  std::string_view channel;                                            // 1
  std::optional<std::string_view> symbol;                              // 3
  // Stays empty when field 6 is absent, so a missing time differs from a sent 0.
  std::optional<std::int64_t> send_time;                               // 6
  std::optional<PublicAggreBookTickerV3Api> public_aggre_book_ticker;  // 315
};

// protobuf's own default, and deep enough for any message MEXC sends.
constexpr unsigned kNestingBudget = 100;

// Merges one embedded book ticker into `ticker`: the fields it carries replace earlier ones.
bool merge_book_ticker(ProtobufReader reader, PublicAggreBookTickerV3Api& ticker) {
  while (reader.next()) {
    switch (reader.field()) {
      case 1:
        ticker.bid_price = reader.text();
        break;
      case 3:
        ticker.ask_price = reader.text();
        break;
      default:
        // An unread value would leave the reader inside this field, and next() would take its
        // bytes for a key.
        reader.skip();
    }
  }
  return !reader.failed();
}

// Decodes into `push`; false on any decode error.
bool decode_push(std::string_view payload, PushDataV3ApiWrapper& push) {
  ProtobufReader reader(payload, kNestingBudget);
  while (reader.next()) {
    switch (reader.field()) {
      case 1:
        push.channel = reader.text();
        break;
      case 3:
        push.symbol = reader.text();
        break;
      case 6:
        push.send_time = reader.int64();
        break;
      case 315: {
        // A wrong wire type fails the outer reader and gives an empty embedded one: the merge then
        // succeeds, and the final failed() check rejects the push.
        const ProtobufReader embedded = reader.message();
        // Created once, so a repeated field 315 merges: a bid in the first and an ask in the
        // second make one full ticker.
        if (!push.public_aggre_book_ticker) push.public_aggre_book_ticker.emplace();
        // The embedded reader's errors do not reach the outer one, hence the separate result.
        if (!merge_book_ticker(embedded, *push.public_aggre_book_ticker)) return false;
        break;
      }
      default:
        reader.skip();
    }
  }
  return !reader.failed();
}

// The stream key that ends a channel name: after its last "@", or the whole name.
std::string_view channel_key(std::string_view channel) {
  const std::size_t at = channel.rfind('@');
  // "a@10ms@BTCUSDT" gives "BTCUSDT"; a name ending in "@" gives an empty key.
  return at == std::string_view::npos ? channel : channel.substr(at + 1);
}

}  // namespace

std::string mexc_key(std::string_view symbol) {
  std::string key(symbol);
  key += "USDT";
  return key;
}

std::string mexc_subscribe(std::string_view key) {
  // Ordered: "method" first, as MEXC documents its requests.
  std::string channel(kMexcBookTickerChannel);
  // The constant already ends in "@", so the key follows directly and channel_key can cut it off
  // again.
  channel += key;
  nlohmann::ordered_json request;
  request["method"] = "SUBSCRIPTION";
  request["params"] = nlohmann::ordered_json::array({std::move(channel)});
  return platform::json::write_compact(request);
}

std::string mexc_ping() {
  return R"({"method":"PING"})";
}

std::optional<TopOfBook> parse_mexc(std::string_view payload) {
  PushDataV3ApiWrapper push;
  if (!decode_push(payload, push) || !push.public_aggre_book_ticker) return std::nullopt;
  const std::optional<double> bid =
      platform::text::read_decimal(push.public_aggre_book_ticker->bid_price);
  if (!bid) return std::nullopt;
  const std::optional<double> ask =
      platform::text::read_decimal(push.public_aggre_book_ticker->ask_price);
  if (!ask) return std::nullopt;
  // The key may outlive `push`, since it points into the payload and not into the struct.
  return TopOfBook{.key = push.symbol ? *push.symbol : channel_key(push.channel),
                   .ts = push.send_time,
                   .bid = *bid,
                   .ask = *ask};
}

MexcProtocol::MexcProtocol(std::string feed_url)
    : VenueProtocol(model::Venue::MEXC, std::move(feed_url)) {}

std::string MexcProtocol::stream_key(std::string_view symbol) const {
  return mexc_key(symbol);
}

std::vector<std::string> MexcProtocol::subscribe_messages(std::span<const std::string> keys) const {
  return one_text_per_key(keys, mexc_subscribe);
}

std::optional<std::string> MexcProtocol::ping_text() const {
  return mexc_ping();
}

std::optional<TopOfBook> MexcProtocol::parse_text(std::string_view text) {
  static_cast<void>(text);
  return std::nullopt;
}

std::optional<TopOfBook> MexcProtocol::parse_binary(std::string_view payload) {
  return parse_mexc(payload);
}

}  // namespace kelvaro::feeds
