/*
 * Pins down both directions of the MEXC feed: the exact subscribe and ping texts, and the quote
 * read from a binary push. Small builders assemble protobuf bytes field by field, and a table
 * pairs such payloads with a quote or with nothing. A push written as raw bytes and three read
 * from a fixture file check the parser without those builders. The namespace-level strings are
 * used while the table is initialized, so they must stay defined above it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/mexc.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::feeds {
namespace {

using test_support::field_key;
using test_support::length_field;
using test_support::varint;
using test_support::varint_field;

// Protobuf wire types, held in the low three bits of a key below the field number: field 1 with
// type 2 is 1 * 8 + 2 = 0x0a. The format defines no types 6 and 7, so the table passes those as
// bare numbers.
constexpr unsigned kVarint = 0;
constexpr unsigned kFixed64 = 1;
constexpr unsigned kLength = 2;
constexpr unsigned kStartGroup = 3;
constexpr unsigned kEndGroup = 4;
constexpr unsigned kFixed32 = 5;

const std::string btc_channel = std::string(kMexcBookTickerChannel) + "BTCUSDT";

// The channel supplies the key only when no symbol field is present: the text after its last @, or
// the whole text without one. "spot@x@" therefore gives an empty key and is not refused.
std::string channel(std::string_view text) {
  return length_field(1, text);
}
std::string symbol(std::string_view text) {
  return length_field(3, text);
}
// A negative time goes out as its unsigned two's complement, as protobuf does for int64: -2
// becomes 2^64 - 2, ten varint bytes, and must come back as -2.
std::string send_time(std::int64_t ms) {
  return varint_field(6, static_cast<std::uint64_t>(ms));
}
// Leaves out the enclosing 315 key and length, so that a case can put extra fields beside the
// prices in the same message.
std::string ticker_fields(std::string_view bid, std::string_view ask) {
  return length_field(1, bid) + length_field(3, ask);
}
std::string ticker(std::string_view bid, std::string_view ask) {
  return length_field(315, ticker_fields(bid, ask));
}
// A group carries no length, so its end is found only by walking its fields up to an end key of
// the same number. Taking the contents as raw bytes lets a case put a broken field inside.
std::string group(std::uint64_t field, std::string_view inside) {
  return field_key(field, kStartGroup) + std::string(inside) + field_key(field, kEndGroup);
}

TEST(MexcSubscribe, TheAggregatedBookTickerChannelOfTheKey) {
  EXPECT_EQ(
      mexc_subscribe("BTCUSDT"),
      R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.bookTicker.v3.api.pb@10ms@BTCUSDT"]})");
  MexcProtocol protocol("wss://127.0.0.1/ws");
  const std::vector<std::string> keys = {"BTCUSDT", "ETHUSDT"};
  EXPECT_EQ(protocol.subscribe_messages(keys),
            (std::vector<std::string>{mexc_subscribe("BTCUSDT"), mexc_subscribe("ETHUSDT")}));
}

TEST(MexcPing, SeventeenBytes) {
  EXPECT_EQ(mexc_ping(), R"({"method":"PING"})");
  EXPECT_EQ(mexc_ping().size(), 17u);
}

// One push spelled out byte by byte: channel, symbol, send time and the book ticker.
TEST(ParseMexc, APushSpelledOutByteByByte) {
  // Lengths and text stand in separate literals because a hex escape takes in every hex digit
  // after it, so "\x0493.5" would not be 0x04 followed by 93.5. The key of field 315 is 315 * 8 +
  // 2 = 2522, da 13 as a varint; its 12 bytes are two prices of 2 + 4.
  const std::string payload =
      std::string("\x0a\x0e", 2) + "spot@x@BTCUSDT" + std::string("\x1a\x07", 2) + "BTCUSDT" +
      std::string("\x30\xbb\xa9\xd9\xd0\xc4\x32", 7)  // 6: 1736409765051
      + std::string("\xda\x13\x0c", 3)                // 315, 12 bytes
      + std::string("\x0a\x04", 2) + "93.5" + std::string("\x1a\x04", 2) + "93.6";
  EXPECT_EQ(parse_mexc(payload),
            (TopOfBook{.key = "BTCUSDT", .ts = 1736409765051, .bid = 93.5, .ask = 93.6}));
}

// The payload owns its bytes because the builders return temporaries, which a view would outlive.
// An expected nullopt means no quote at all, whereas a quote may still have an empty key or no
// time.
struct ParseCase {
  std::string_view name;
  std::string payload;
  std::optional<TopOfBook> expected;
};

// Comparing doubles exactly works because 93387.3 and the text 93387.30 round to the same double.
TopOfBook quote(std::string_view key, std::optional<std::int64_t> ts = 1736409765051) {
  return TopOfBook{.key = key, .ts = ts, .bid = 93387.29, .ask = 93387.3};
}

const std::string good_ticker = ticker("93387.29", "93387.30");

// Fields may come in any order, and a symbol that is present but empty still beats the channel.
// Repeated tickers merge price by price: bid 1 with ask 93387.30, then a ticker holding only bid
// 93387.29, give 93387.29 and 93387.30. Unknown fields are passed over even if their bytes are not
// UTF-8, but their framing must be sound. A known field with the wrong wire type refuses the push
// instead of counting as unknown.
const ParseCase parse_cases[] = {
    {"symbol and channel",
     channel(btc_channel) + symbol("BTCUSDT") + send_time(1736409765051) + good_ticker,
     quote("BTCUSDT")},
    {"symbol wins over the channel",
     channel(btc_channel) + symbol("ETHUSDT") + send_time(1736409765051) + good_ticker,
     quote("ETHUSDT")},
    {"key from the channel", channel(btc_channel) + send_time(1736409765051) + good_ticker,
     quote("BTCUSDT")},
    {"channel without @", channel("BTCUSDT") + send_time(1736409765051) + good_ticker,
     quote("BTCUSDT")},
    {"channel ending with @", channel("spot@x@") + send_time(1736409765051) + good_ticker,
     quote("")},
    {"no channel, no symbol", send_time(1736409765051) + good_ticker, quote("")},
    {"empty symbol", channel(btc_channel) + symbol("") + send_time(1736409765051) + good_ticker,
     quote("")},
    {"no send time", symbol("BTCUSDT") + good_ticker, quote("BTCUSDT", std::nullopt)},
    {"negative send time", symbol("BTCUSDT") + send_time(-2) + good_ticker, quote("BTCUSDT", -2)},
    {"fields in another order", good_ticker + send_time(1736409765051) + symbol("BTCUSDT"),
     quote("BTCUSDT")},
    {"the last symbol wins",
     symbol("ETHUSDT") + symbol("BTCUSDT") + send_time(1736409765051) + good_ticker,
     quote("BTCUSDT")},
    {"a second book ticker merges into the first",
     symbol("BTCUSDT") + send_time(1736409765051) + ticker("1", "93387.30") +
         length_field(315, length_field(1, "93387.29")),
     quote("BTCUSDT")},
    {"other fields skipped",
     varint_field(2, 7) + length_field(4, "\xff\xfe") + varint_field(5, 1736409765046) +
         field_key(7, kFixed64) + "12345678" + field_key(8, kFixed32) + "1234" +
         group(9, varint_field(1, 5) + group(10, length_field(3, "\xff"))) +
         length_field(19500, "reserved numbers are fields too") + symbol("BTCUSDT") +
         send_time(1736409765051) + good_ticker,
     quote("BTCUSDT")},
    {"other fields of the book ticker skipped",
     symbol("BTCUSDT") + send_time(1736409765051) +
         length_field(315, length_field(2, "3.7") + ticker_fields("93387.29", "93387.30") +
                               length_field(4, "7.6") + group(5, varint_field(1, 1))),
     quote("BTCUSDT")},
    {"no book ticker", channel(btc_channel) + symbol("BTCUSDT") + send_time(1), std::nullopt},
    {"empty payload", "", std::nullopt},
    {"no bid price", symbol("BTCUSDT") + length_field(315, length_field(3, "93387.30")),
     std::nullopt},
    {"empty ask price", symbol("BTCUSDT") + ticker("93387.29", ""), std::nullopt},
    {"bid not a number", symbol("BTCUSDT") + ticker("93,387.29", "93387.30"), std::nullopt},
    {"bid with a blank", symbol("BTCUSDT") + ticker(" 93387.29", "93387.30"), std::nullopt},
    {"send time as a text", symbol("BTCUSDT") + length_field(6, "1736409765051") + good_ticker,
     std::nullopt},
    {"symbol as a varint", varint_field(3, 5) + good_ticker, std::nullopt},
    {"channel as fixed 32", field_key(1, kFixed32) + "abcd" + symbol("BTCUSDT") + good_ticker,
     std::nullopt},
    {"book ticker as a varint", symbol("BTCUSDT") + varint_field(315, 1), std::nullopt},
    {"bid price as a varint", symbol("BTCUSDT") + length_field(315, varint_field(1, 9)),
     std::nullopt},
    {"symbol not UTF-8", symbol("BTC\xc0\xafUSDT") + good_ticker, std::nullopt},
    {"channel not UTF-8", channel("spot@\xed\xa0\x80") + symbol("BTCUSDT") + good_ticker,
     std::nullopt},
    // Even when a later ask price would replace it.
    {"ask price not UTF-8",
     symbol("BTCUSDT") +
         length_field(315, ticker_fields("93387.29", "9\xff") + length_field(3, "93387.30")),
     std::nullopt},
    {"length past the end", symbol("BTCUSDT") + good_ticker + field_key(4, kLength) + varint(50),
     std::nullopt},
    {"truncated varint", symbol("BTCUSDT") + good_ticker + field_key(6, kVarint) + "\x80",
     std::nullopt},
    {"truncated fixed 64", symbol("BTCUSDT") + good_ticker + field_key(7, kFixed64) + "1234",
     std::nullopt},
    {"a book ticker field past its message",
     symbol("BTCUSDT") + field_key(315, kLength) + varint(4) + field_key(1, kLength) + varint(8) +
         "93387.29" + length_field(3, "93387.30"),
     std::nullopt},
    {"field number 0", symbol("BTCUSDT") + good_ticker + varint_field(0, 1), std::nullopt},
    {"wire type 6", symbol("BTCUSDT") + good_ticker + field_key(9, 6) + "x", std::nullopt},
    {"wire type 7", symbol("BTCUSDT") + good_ticker + field_key(9, 7) + "x", std::nullopt},
    {"key above 32 bits", symbol("BTCUSDT") + good_ticker + varint(std::uint64_t{1} << 32) + "\x01",
     std::nullopt},
    {"key of eleven bytes",
     symbol("BTCUSDT") + good_ticker + std::string(10, '\x80') + "\x01" + varint(1), std::nullopt},
    {"end group with none open", symbol("BTCUSDT") + good_ticker + field_key(9, kEndGroup),
     std::nullopt},
    {"end group of another number",
     symbol("BTCUSDT") + good_ticker + field_key(9, kStartGroup) + field_key(10, kEndGroup),
     std::nullopt},
    {"group never ended", symbol("BTCUSDT") + good_ticker + field_key(9, kStartGroup),
     std::nullopt},
    {"malformed field inside a skipped group",
     symbol("BTCUSDT") + good_ticker + group(9, field_key(1, kLength) + varint(99)), std::nullopt},
};

// Rows with broken bytes after good_ticker show that a quote counts only once the whole payload
// has been read. A nested length is held to its own message: in a ticker of 4 bytes, a bid
// claiming 8 fails although the payload goes on for longer.
TEST(ParseMexc, PushesToQuotesOrNothing) {
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_mexc(c.payload), c.expected);
  }
}

// Pushes encoded by protobufjs (fixtures/mexc/encode_pushes.mjs), so the decoder is checked
// against an encoder other than our own test bytes.
std::map<std::string, std::string> independent_pushes() {
  // The path comes from the source location recorded at compile time, so the source tree must
  // still be there when the test runs.
  const auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures/mexc/pushes.hex";
  std::ifstream file(path);
  // Names and hex strings alternate, separated by whitespace, and a repeated name keeps the later
  // push. A file that cannot be opened raises no error here and leaves the map empty.
  std::map<std::string, std::string> pushes;
  std::string name;
  std::string hex;
  while (file >> name >> hex) pushes[name] = test_support::from_hex(hex);
  return pushes;
}

TEST(ParseMexc, PushesFromAnIndependentEncoder) {
  const auto pushes = independent_pushes();
  // Fatal, so that a missing or short fixture stops the test here instead of throwing from at()
  // below.
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(parse_mexc(pushes.at("btc")),
            (TopOfBook{.key = "BTCUSDT", .ts = 1736409765051, .bid = 93387.29, .ask = 93387.3}));
  EXPECT_EQ(parse_mexc(pushes.at("eth_channel_only")),
            (TopOfBook{.key = "ETHUSDT", .ts = 1736409765999, .bid = 3301.5, .ask = 3301.51}));
  EXPECT_EQ(parse_mexc(pushes.at("sol_negative_time")),
            (TopOfBook{.key = "SOLUSDT", .ts = -2, .bid = 100, .ask = 100.25}));
}

// Text frames carry only replies, whatever they hold.
TEST(MexcProtocol, TextFramesYieldNoQuote) {
  MexcProtocol protocol("wss://127.0.0.1/ws");
  // Read as a binary push these fields give a quote, so the refusal below is due to the text frame
  // and not to the contents.
  const std::string payload = symbol("BTCUSDT") + send_time(1736409765051) + good_ticker;
  EXPECT_EQ(protocol.parse_text(payload), std::nullopt);
  EXPECT_EQ(protocol.parse_text(R"({"id":0,"code":0,"msg":"PONG"})"), std::nullopt);
}

}  // namespace
}  // namespace kelvaro::feeds
