#include "feeds/bybit.hpp"

#include <simdjson.h>
#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/json/first.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::feeds {
namespace {

using platform::json::FirstOf;

constexpr std::string_view kTopicPrefix = "orderbook.1.";

// [price, size], both decimal texts; views into the parser's document.
using Level = std::array<std::string_view, 2>;

struct Book {
  FirstOf<Level> b;
  FirstOf<Level> a;
  // A side left out of a delta is unchanged; a null one is a malformed frame.
  static constexpr std::array json_default_if_missing{std::string_view("b"), std::string_view("a")};
};
BOOST_DESCRIBE_STRUCT(Book, (), (b, a))

struct Envelope {
  std::optional<std::string_view> topic;
  std::optional<simdjson::dom::element> ts;  // read by event_time
  std::optional<std::string_view> type;
  std::optional<Book> data;
};
BOOST_DESCRIBE_STRUCT(Envelope, (), (topic, ts, type, data))

// Bybit's event time: a JSON integer within 64 bits or, as some of its spot frames write it, a
// text of decimal digits within that range. Nothing else reads.
std::optional<std::int64_t> event_time(simdjson::dom::element ts) {
  if (ts.type() == simdjson::dom::element_type::INT64) return ts.get_int64().value_unsafe();
  if (ts.type() != simdjson::dom::element_type::STRING) return std::nullopt;
  const std::string_view digits = ts.get_string().value_unsafe();
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// What the first level of one side says.
struct LevelReading {
  enum class Kind { Unusable, ZeroSize, Price } kind = Kind::Unusable;
  double price = 0;
};

LevelReading read_level(const FirstOf<Level>& levels) {
  if (!levels.first) return {};
  const std::optional<double> size = platform::text::read_decimal((*levels.first)[1]);
  if (!size) return {};
  if (*size == 0) return {.kind = LevelReading::Kind::ZeroSize};
  const std::optional<double> price = platform::text::read_decimal((*levels.first)[0]);
  if (!price) return {};
  return {.kind = LevelReading::Kind::Price, .price = *price};
}

// A snapshot states the side outright: anything but a price leaves it unknown.
void apply_snapshot(std::optional<double>& side, const FirstOf<Level>& levels) {
  const LevelReading level = read_level(levels);
  side = level.kind == LevelReading::Kind::Price ? std::optional(level.price) : std::nullopt;
}

// A delta changes the side only when it says something usable about it.
void apply_delta(std::optional<double>& side, const FirstOf<Level>& levels) {
  const LevelReading level = read_level(levels);
  if (level.kind == LevelReading::Kind::ZeroSize) side.reset();
  if (level.kind == LevelReading::Kind::Price) side = level.price;
}

BybitTop& book_of(BybitBooks& books, std::string_view key) {
  if (auto found = books.find(key); found != books.end()) return found->second;
  return books.emplace(std::string(key), BybitTop{}).first->second;
}

}  // namespace

std::string bybit_key(std::string_view symbol) {
  std::string key(symbol);
  key += "USDT";
  return key;
}

std::string bybit_subscribe(std::string_view key) {
  std::string topic(kTopicPrefix);
  topic += key;
  // Ordered: "op" first, as Bybit documents its requests.
  nlohmann::ordered_json request;
  request["op"] = "subscribe";
  request["args"] = nlohmann::ordered_json::array({std::move(topic)});
  return platform::json::write_compact(request);
}

std::string bybit_ping() {
  return R"({"op":"ping"})";
}

std::optional<TopOfBook> parse_bybit(platform::json::JsonParser& parser, BybitBooks& books,
                                     std::string_view text) {
  auto envelope = platform::json::read_json<Envelope>(parser, text);
  if (!envelope) return std::nullopt;
  std::optional<std::int64_t> ts;
  if (envelope->ts && !(ts = event_time(*envelope->ts))) return std::nullopt;
  if (!envelope->topic || !envelope->topic->starts_with(kTopicPrefix)) return std::nullopt;
  if (!envelope->data) return std::nullopt;
  const std::string_view key = envelope->topic->substr(kTopicPrefix.size());
  BybitTop& top = book_of(books, key);
  const auto apply = envelope->type == "snapshot" ? apply_snapshot : apply_delta;
  apply(top.bid, envelope->data->b);
  apply(top.ask, envelope->data->a);
  if (!top.bid || !top.ask) return std::nullopt;
  return TopOfBook{.key = key, .ts = ts, .bid = *top.bid, .ask = *top.ask};
}

BybitProtocol::BybitProtocol(std::string feed_url)
    : VenueProtocol(model::Venue::Bybit, std::move(feed_url)) {}

std::string BybitProtocol::stream_key(std::string_view symbol) const {
  return bybit_key(symbol);
}

std::vector<std::string> BybitProtocol::subscribe_messages(
    std::span<const std::string> keys) const {
  return one_text_per_key(keys, bybit_subscribe);
}

std::optional<std::string> BybitProtocol::ping_text() const {
  return bybit_ping();
}

std::optional<TopOfBook> BybitProtocol::parse_text(std::string_view text) {
  return parse_bybit(parser_, books_, text);
}

void BybitProtocol::reset_state() {
  books_.clear();
}

}  // namespace kelvaro::feeds
