/*
 * Checks the texts sent to the spot.book_ticker and spot.ping channels and the quotes read from
 * the frames that come back. The first tests pass a fixed time to the free functions and compare
 * whole strings, so field order and spacing count too. The protocol test can't fix the clock, so
 * it brackets the calls between two readings of it. The parser test runs a table of frames through
 * parse_gate, where an expected nullopt means that the frame must give no quote.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/gate.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;

// The extra 900 ms tell cutting from rounding: 86400.9 s must become 86400, where rounding would
// give 86401.
const platform::async::WallClock::time_point one_day_on =
    platform::async::WallClock::time_point{} + 86400900ms;
// A time before the epoch is negative, and in an unsigned count it would wrap to a huge number;
// the expected result is 0.
const platform::async::WallClock::time_point before_1970 =
    platform::async::WallClock::time_point{} - 5s;

TEST(GateTime, WholeSecondsAndZeroBefore1970) {
  EXPECT_EQ(gate_time(one_day_on), 86400u);
  EXPECT_EQ(gate_time(before_1970), 0u);
}

// The pair goes into a payload array of one element, and the time is written as a bare number, not
// a string.
TEST(GateSubscribe, TheClockTimeAndOnePairPerText) {
  EXPECT_EQ(
      gate_subscribe("BTC_USDT", one_day_on),
      R"({"time":86400,"channel":"spot.book_ticker","event":"subscribe","payload":["BTC_USDT"]})");
  EXPECT_EQ(
      gate_subscribe("BTC_USDT", before_1970),
      R"({"time":0,"channel":"spot.book_ticker","event":"subscribe","payload":["BTC_USDT"]})");
}

TEST(GatePing, TheClockTime) {
  EXPECT_EQ(gate_ping(one_day_on), R"({"time":86400,"channel":"spot.ping"})");
  EXPECT_EQ(gate_ping(before_1970), R"({"time":0,"channel":"spot.ping"})");
}

// The protocol stamps its texts with the wall clock of the moment they are made.
TEST(GateProtocol, TextsCarryTheCurrentTime) {
  GateProtocol protocol("wss://127.0.0.1/ws/v4/");
  const std::vector<std::string> keys = {"BTC_USDT", "ETH_USDT"};
  // Taken through gate_time so that both bounds are cut to whole seconds like the stamps
  // themselves; an uncut bound could lie above a correct stamp.
  const std::uint64_t before = gate_time(platform::async::WallClock::now());
  const std::vector<std::string> texts = protocol.subscribe_messages(keys);
  const std::string ping = protocol.ping_text().value_or("");
  const std::uint64_t after = gate_time(platform::async::WallClock::now());
  // Fatal on a wrong count, because the loop uses the same index for texts and keys.
  ASSERT_EQ(texts.size(), 2u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const nlohmann::json request = nlohmann::json::parse(texts[i]);
    const auto time = request["time"].get<std::uint64_t>();
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    // Rebuilds the text from the stamp just read, so everything but the time is checked exactly,
    // as is the order of the texts against the keys.
    EXPECT_EQ(texts[i], gate_subscribe(keys[i], platform::async::WallClock::time_point{} +
                                                    std::chrono::seconds(time)));
  }
  // Without a ping text the string is empty, and parsing it throws, which fails the test.
  const auto ping_time = nlohmann::json::parse(ping)["time"].get<std::uint64_t>();
  EXPECT_GE(ping_time, before);
  EXPECT_LE(ping_time, after);
}

struct ParseCase {
  std::string_view name;
  std::string_view frame;
  // Compared as a whole, so a case with a quote also fixes whether a time is present.
  std::optional<TopOfBook> expected;
};

const TopOfBook btc{.key = "BTC_USDT", .ts = 1606292218213, .bid = 19079.55, .ask = 19079.78};
// Expected when time_ms is missing or null: the quote is kept, without a time.
const TopOfBook btc_untimed{
    .key = "BTC_USDT", .ts = std::nullopt, .bid = 19079.55, .ask = 19079.78};

// In "update" the two times differ, and the expected 1606292218231 is time_ms, not the result's t.
// A time_ms that is present but not a 64-bit integer costs the whole frame: 9223372036854775808 is
// one above the signed maximum. Field names are matched by case, so "A" does not stand in for "a".
const ParseCase parse_cases[] = {
    {"update",
     R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.book_ticker","event":"update",)"
     R"("result":{"t":1606292218213,"u":48733182,"s":"BTC_USDT","b":"19079.55","B":"0.0001",)"
     R"("a":"19079.78","A":"0.0594"}})",
     TopOfBook{.key = "BTC_USDT", .ts = 1606292218231, .bid = 19079.55, .ask = 19079.78}},
    {"array forms",
     R"([1606292218213,"spot.book_ticker","update",["BTC_USDT","19079.55","19079.78"]])", btc},
    {"no time_ms",
     R"({"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     btc_untimed},
    {"time_ms null",
     R"({"time_ms":null,"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     btc_untimed},
    {"time_ms 1.0",
     R"({"time_ms":1.0,"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"time_ms in exponent form",
     R"({"time_ms":1e12,"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"time_ms as a string",
     R"({"time_ms":"1606292218213","channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"time_ms beyond 64 bits",
     R"({"time_ms":9223372036854775808,"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"subscribe reply",
     R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.book_ticker","event":"subscribe","result":{"status":"success"}})",
     std::nullopt},
    {"subscribe reply with a ticker",
     R"({"time_ms":1606292218213,"channel":"spot.book_ticker","event":"subscribe","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"subscribe error reply",
     R"({"time":1606292218,"channel":"spot.book_ticker","event":"subscribe","error":{"code":2,"message":"unknown currency pair"},"result":null})",
     std::nullopt},
    {"pong",
     R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.pong","event":"","result":null})",
     std::nullopt},
    {"channel in another case",
     R"({"channel":"Spot.Book_Ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"no event",
     R"({"channel":"spot.book_ticker","result":{"s":"BTC_USDT","b":"19079.55","a":"19079.78"}})",
     std::nullopt},
    {"no result", R"({"channel":"spot.book_ticker","event":"update"})", std::nullopt},
    {"result without a",
     R"({"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"19079.55","A":"19079.78"}})",
     std::nullopt},
    {"bid not a number",
     R"({"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"x","a":"19079.78"}})",
     std::nullopt},
    {"bid 1e2",
     R"({"channel":"spot.book_ticker","event":"update","result":{"s":"BTC_USDT","b":"1e2","a":"19079.78"}})",
     TopOfBook{.key = "BTC_USDT", .bid = 100, .ask = 19079.78}},
    {"event twice",
     R"({"channel":"spot.book_ticker","event":"update","event":"update","result":{"s":"BTC_USDT","b":"1","a":"2"}})",
     std::nullopt},
    {"not JSON", "pong", std::nullopt},
};

TEST(ParseGate, FramesToQuotesOrNothing) {
  // One parser serves the whole table, so a frame that is refused must not disturb the reading of
  // the next one.
  platform::json::JsonParser parser;
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_gate(parser, c.frame), c.expected);
  }
}

}  // namespace
}  // namespace kelvaro::feeds
