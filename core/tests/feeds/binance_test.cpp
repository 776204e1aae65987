/*
 * Pins down the text of Binance subscription requests and decides which frames read as a top of
 * book. Most frames sit in a table that runs through one shared parser, so a refused frame must
 * not spoil the ones after it. Infinite and NaN prices have a test of their own, because NaN never
 * equals itself and the table compares with equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/binance.hpp"

namespace kelvaro::feeds {
namespace {

TEST(BinanceSubscribe, OneRequestListingEveryNewStreamInOrder) {
  const std::vector<std::string> keys = {"BTCUSDT", "ETHUSDT"};
  EXPECT_EQ(
      binance_subscribe(keys),
      R"({"id":1,"method":"SUBSCRIBE","params":["btcusdt@bookTicker","ethusdt@bookTicker"]})");
  const std::vector<std::string> later = {"SOLUSDT"};
  // A later request carries the same id, 1: the id does not count requests.
  EXPECT_EQ(binance_subscribe(later),
            R"({"id":1,"method":"SUBSCRIBE","params":["solusdt@bookTicker"]})");
  BinanceProtocol protocol("wss://127.0.0.1:9443/ws");
  EXPECT_EQ(protocol.subscribe_messages(keys), std::vector<std::string>{binance_subscribe(keys)});
}

struct ParseCase {
  std::string_view name;
  std::string_view frame;
  // Empty when the frame must give no quote.
  std::optional<TopOfBook> expected;
};

// Both prices are exact in binary, so comparing doubles with equality is sound here.
const TopOfBook eth{.key = "ETHUSDT", .ts = std::nullopt, .bid = 12.5, .ask = 12.75};

// A price must be a JSON string that is a number from end to end: "1.5E+2" reads as 150, while
// "12,50", " 12.75" and an empty string refuse the whole frame. White space is accepted only
// around the document. The order of bid and ask is not checked, so 13/12 passes.
const ParseCase parse_cases[] = {
    {"object", R"({"s":"ETHUSDT","b":"12.50","a":"12.75"})", eth},
    {"other order, further members",
     R"({"u":400900217,"a":"12.75","B":"31.2","s":"ETHUSDT","x":{"y":[1,null]},"b":"12.50","A":"4"})",
     eth},
    {"array form", R"(["ETHUSDT","12.50","12.75"])", eth},
    {"white space around", " \n{\"s\":\"ETHUSDT\",\"b\":\"12.50\",\"a\":\"12.75\"}\t\r\n ", eth},
    {"exponent", R"({"s":"ETHUSDT","b":"1e2","a":"1.5E+2"})",
     TopOfBook{.key = "ETHUSDT", .bid = 100, .ask = 150}},
    {"bid above ask passes", R"({"s":"ETHUSDT","b":"13","a":"12"})",
     TopOfBook{.key = "ETHUSDT", .bid = 13, .ask = 12}},
    {"b as a number", R"({"s":"ETHUSDT","b":12.50,"a":"12.75"})", std::nullopt},
    {"s as a number", R"({"s":7,"b":"12.50","a":"12.75"})", std::nullopt},
    {"a null", R"({"s":"ETHUSDT","b":"12.50","a":null})", std::nullopt},
    {"no s", R"({"b":"12.50","a":"12.75"})", std::nullopt},
    {"s twice", R"({"s":"ETHUSDT","s":"BTCUSDT","b":"12.50","a":"12.75"})", std::nullopt},
    {"trailing text", R"({"s":"ETHUSDT","b":"12.50","a":"12.75"} x)", std::nullopt},
    {"two documents", R"({"s":"ETHUSDT","b":"12.50","a":"12.75"}{})", std::nullopt},
    {"bid not a number", R"({"s":"ETHUSDT","b":"12,50","a":"12.75"})", std::nullopt},
    {"ask with a blank", R"({"s":"ETHUSDT","b":"12.50","a":" 12.75"})", std::nullopt},
    {"empty price", R"({"s":"ETHUSDT","b":"","a":"12.75"})", std::nullopt},
    {"array of two", R"(["ETHUSDT","12.50"])", std::nullopt},
    {"subscription reply", R"({"result":null,"id":1})", std::nullopt},
    {"error reply", R"({"code":2,"msg":"Invalid request","id":1})", std::nullopt},
    {"not JSON", "ping", std::nullopt},
    {"empty frame", "", std::nullopt},
};

TEST(ParseBinance, FramesToQuotesOrNothing) {
  platform::json::JsonParser parser;
  for (const ParseCase& c : parse_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_binance(parser, c.frame), c.expected);
  }
}

TEST(ParseBinance, InfinityAndNanReadAsSent) {
  platform::json::JsonParser parser;
  auto top = parse_binance(parser, R"({"s":"X","b":"-Infinity","a":"nan"})");
  // Stops the test here if nothing was read, since the next lines dereference the result.
  ASSERT_TRUE(top);
  EXPECT_TRUE(std::isinf(top->bid) && top->bid < 0);
  EXPECT_TRUE(std::isnan(top->ask));
}

}  // namespace
}  // namespace kelvaro::feeds
