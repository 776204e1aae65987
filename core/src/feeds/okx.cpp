#include "feeds/okx.hpp"

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/json/first.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::feeds {
namespace {

using platform::json::FirstOf;

// Views into the parser's document, so a frame costs no string copies.
struct Arg {
  std::string_view instId;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(Arg, (), (instId))

// One best bid/offer entry. A level is [price, size, ...] as strings; only the price is read.
struct Bbo {
  FirstOf<FirstOf<std::string_view>> bids;
  FirstOf<FirstOf<std::string_view>> asks;
  std::optional<std::string_view> ts;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(Bbo, (), (bids, asks, ts))

struct Envelope {
  std::optional<Arg> arg;
  std::optional<FirstOf<Bbo>> data;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(Envelope, (), (arg, data))

// The price of a side's first level, if the side has one.
std::optional<double> first_price(const FirstOf<FirstOf<std::string_view>>& levels) {
  if (!levels.first || !levels.first->first) return std::nullopt;
  return platform::text::read_decimal(*levels.first->first);
}

// A signed 64-bit decimal integer: one optional sign, then digits only.
std::optional<std::int64_t> read_event_time(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (negative || text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > max + (negative ? 1 : 0)) return std::nullopt;
  // Negated in unsigned arithmetic, so the most negative value needs no special case.
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace

std::string okx_key(std::string_view symbol) {
  std::string key(symbol);
  key += "-USDT";
  return key;
}

std::string okx_subscribe(std::string_view key) {
  // Ordered: OKX expects "op" first, and alphabetical order would put "args" there.
  nlohmann::ordered_json channel;
  channel["channel"] = "bbo-tbt";
  channel["instId"] = key;
  nlohmann::ordered_json request;
  request["op"] = "subscribe";
  request["args"] = nlohmann::ordered_json::array({std::move(channel)});
  return platform::json::write_compact(request);
}

std::string okx_ping() {
  return "ping";
}

std::optional<TopOfBook> parse_okx(platform::json::JsonParser& parser, std::string_view text) {
  auto envelope = platform::json::read_json<Envelope>(parser, text);
  if (!envelope || !envelope->arg || !envelope->data || !envelope->data->first) return std::nullopt;
  const Bbo& bbo = *envelope->data->first;
  const std::optional<double> bid = first_price(bbo.bids);
  if (!bid) return std::nullopt;
  const std::optional<double> ask = first_price(bbo.asks);
  if (!ask) return std::nullopt;
  return TopOfBook{.key = envelope->arg->instId,
                   .ts = bbo.ts ? read_event_time(*bbo.ts) : std::nullopt,
                   .bid = *bid,
                   .ask = *ask};
}

OkxProtocol::OkxProtocol(std::string feed_url)
    : VenueProtocol(model::Venue::OKX, std::move(feed_url)) {}

std::string OkxProtocol::stream_key(std::string_view symbol) const {
  return okx_key(symbol);
}

std::vector<std::string> OkxProtocol::subscribe_messages(std::span<const std::string> keys) const {
  return one_text_per_key(keys, okx_subscribe);
}

std::optional<std::string> OkxProtocol::ping_text() const {
  return okx_ping();
}

std::optional<TopOfBook> OkxProtocol::parse_text(std::string_view text) {
  return parse_okx(parser_, text);
}

}  // namespace kelvaro::feeds
