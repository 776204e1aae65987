/*
 * Pins down the OKX feed, which is text in both directions: the exact subscribe message for an
 * instrument, and what a received frame turns into. Each frame in the table goes through parse_okx
 * and must give either the complete expected quote or nothing. The rows separate faults that
 * reject the whole frame from an unreadable time, which only leaves the quote without one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/okx.hpp"

namespace kelvaro::feeds {
namespace {

TEST(OkxSubscribe, OneBboTextPerInstrument) {
  EXPECT_EQ(okx_subscribe("BTC-USDT"),
            R"({"op":"subscribe","args":[{"channel":"bbo-tbt","instId":"BTC-USDT"}]})");
  OkxProtocol protocol("wss://127.0.0.1:8443/ws/v5/public");
  const std::vector<std::string> keys = {"BTC-USDT", "ETH-USDT"};
  // One message per key, in the order given, and not one message with several args.
  EXPECT_EQ(protocol.subscribe_messages(keys),
            (std::vector<std::string>{okx_subscribe("BTC-USDT"), okx_subscribe("ETH-USDT")}));
}

// Views suffice because the frames are literals that live for the whole run. The unnamed namespace
// keeps this type apart from the ParseCase of the MEXC tests, which has a different layout.
struct ParseCase {
  std::string_view name;
  std::string_view frame;
  std::optional<TopOfBook> expected;
};

const TopOfBook btc{.key = "BTC-USDT", .ts = 1597026383085, .bid = 8.5, .ask = 9};
// Expected when the prices are good but ts is missing, null or a text that is not a 64-bit
// integer. 9223372036854775808 is 2^63, one past the largest value, and gives no time, while -2^63
// still fits. A ts sent as a JSON number is another matter: it rejects the frame.
const TopOfBook btc_untimed{.key = "BTC-USDT", .ts = std::nullopt, .bid = 8.5, .ask = 9};

// The quote comes from the first level of the first entry, yet later ones must still have the
// right shape: a second entry without asks, or a second level of [7], rejects the frame. In the
// array forms values go by position, so an entry is bids, asks, ts. Prices must be strings: "1e2"
// reads as 100, but a leading blank rejects. The two sides are not compared, so bid 10 with ask -1
// passes.
const ParseCase parse_cases[] = {
    {"data push",
     R"({"arg":{"channel":"bbo-tbt","instId":"BTC-USDT"},"data":[{"asks":[["9","5","0","1"]],)"
     R"("bids":[["8.5","4","0","2"]],"ts":"1597026383085","seqId":1}]})",
     btc},
    {"only the first entry counts",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"],["10"]],)"
     R"("ts":"1597026383085"},{"bids":[["1"]],"asks":[["2"]],"ts":"1"}]})",
     btc},
    {"a later entry without asks",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]]},{"bids":[]}]})",
     std::nullopt},
    {"a later level with a number",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"],[7]],"asks":[["9"]]}]})",
     std::nullopt},
    {"array forms", R"([["BTC-USDT"],[[[["8.5"]],[["9"]],"1597026383085"]]])", btc},
    {"data empty", R"({"arg":{"instId":"BTC-USDT"},"data":[]})", std::nullopt},
    {"no data", R"({"arg":{"instId":"BTC-USDT"}})", std::nullopt},
    {"data null", R"({"arg":{"instId":"BTC-USDT"},"data":null})", std::nullopt},
    {"no arg", R"({"data":[{"bids":[["8.5"]],"asks":[["9"]]}]})", std::nullopt},
    {"bids empty", R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[],"asks":[["9"]]}]})",
     std::nullopt},
    {"first bid level empty",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[[]],"asks":[["9"]]}]})", std::nullopt},
    {"bids null", R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":null,"asks":[["9"]]}]})",
     std::nullopt},
    {"price as a number",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[[8.5]],"asks":[["9"]]}]})", std::nullopt},
    {"ts as a number",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":1597026383085}]})",
     std::nullopt},
    {"ts abc",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"abc"}]})",
     btc_untimed},
    {"ts empty",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":""}]})",
     btc_untimed},
    {"ts beyond 64 bits",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"9223372036854775808"}]})",
     btc_untimed},
    {"ts with a blank",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":" 1"}]})",
     btc_untimed},
    {"ts with two signs",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"+-1"}]})",
     btc_untimed},
    {"ts null",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":null}]})",
     btc_untimed},
    {"ts missing", R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]]}]})",
     btc_untimed},
    {"ts with a plus",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"+1597026383085"}]})",
     btc},
    {"ts at the negative end",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]],"ts":"-9223372036854775808"}]})",
     TopOfBook{.key = "BTC-USDT", .ts = INT64_MIN, .bid = 8.5, .ask = 9}},
    {"price 1e2", R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["1e2"]],"asks":[["9"]]}]})",
     TopOfBook{.key = "BTC-USDT", .bid = 100, .ask = 9}},
    {"price with a leading blank",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[[" 8.5"]],"asks":[["9"]]}]})", std::nullopt},
    {"bid above ask passes",
     R"({"arg":{"instId":"X-USDT"},"data":[{"bids":[["10"]],"asks":[["-1"]]}]})",
     TopOfBook{.key = "X-USDT", .bid = 10, .ask = -1}},
    {"instId twice",
     R"({"arg":{"instId":"BTC-USDT","instId":"ETH-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]]}]})",
     std::nullopt},
    {"subscribe reply",
     R"({"event":"subscribe","arg":{"channel":"bbo-tbt","instId":"BTC-USDT"},"connId":"a4d3ae55"})",
     std::nullopt},
    {"error reply", R"({"event":"error","code":"60012","msg":"Invalid request"})", std::nullopt},
    {"pong", "pong", std::nullopt},
    {"trailing text",
     R"({"arg":{"instId":"BTC-USDT"},"data":[{"bids":[["8.5"]],"asks":[["9"]]}]} x)", std::nullopt},
};

TEST(ParseOkx, FramesToQuotesOrNothing) {
  // One parser serves every row, so a valid frame after a rejected one also shows that nothing of
  // the failure carries over.
  platform::json::JsonParser parser;
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_okx(parser, c.frame), c.expected);
  }
}

}  // namespace
}  // namespace kelvaro::feeds
