/*
 * Checks the exact text that write_pretty and write_compact give for records, containers, numbers,
 * strings and parsed elements. A C++ value passes through to_json_value and then a writer, and one
 * test sends the text back through read_json to compare it with the start. Key order depends on
 * the source: records keep declaration order, an ordered_map keeps insertion order, and generic
 * objects sort their keys. Whole strings are compared, so a change in spacing, order or number
 * form fails a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "support/json_records.hpp"

namespace kelvaro::platform::json {
namespace {

using test_support::Asset;
using test_support::Token;

// The defaulted equality is what lets the read-back test compare a parsed record with the one that
// was written.
struct Usage {
  std::string date;
  double sol = 0.0;
  bool operator==(const Usage&) const = default;
};
// The member list sets the key order that the compact tests expect, date before sol.
BOOST_DESCRIBE_STRUCT(Usage, (), (date, sol))

const std::vector<Asset> watchlist = {
    {"SOL", Token{"So11111111111111111111111111111111111111112", 9, "Wrapped SOL"}},
    {"BTC", std::nullopt},
};

TEST(WriteJson, PrettyWithTwoSpacesInDeclarationOrder) {
  EXPECT_EQ(write_pretty(to_json_value(watchlist)),
            "[\n"
            "  {\n"
            "    \"symbol\": \"SOL\",\n"
            "    \"jupiter\": {\n"
            "      \"mint\": \"So11111111111111111111111111111111111111112\",\n"
            "      \"decimals\": 9,\n"
            "      \"name\": \"Wrapped SOL\"\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"symbol\": \"BTC\",\n"
            "    \"jupiter\": null\n"
            "  }\n"
            "]");
  // Empty containers stay on one line even in pretty form, with no line break between the
  // brackets.
  EXPECT_EQ(write_pretty(to_json_value(std::vector<Asset>{})), "[]");
  EXPECT_EQ(
      write_pretty(nlohmann::json{{"a", nlohmann::json::array()}, {"b", nlohmann::json::object()}}),
      "{\n  \"a\": [],\n  \"b\": {}\n}");
}

TEST(WriteJson, WrittenRecordsReadBack) {
  JsonParser parser;
  EXPECT_EQ(read_json<std::vector<Asset>>(parser, write_pretty(to_json_value(watchlist))).value(),
            watchlist);
  const Usage usage{"2024-05-01", 0.75};
  EXPECT_EQ(read_json<Usage>(parser, write_compact(to_json_value(usage))).value(), usage);
}

TEST(WriteJson, CompactRecordsAndMaps) {
  EXPECT_EQ(write_compact(to_json_value(Usage{"2024-05-01", 0.75})),
            R"({"date":"2024-05-01","sol":0.75})");
  EXPECT_EQ(write_compact(to_json_value(Usage{"2024-05-01", 1.0})),
            R"({"date":"2024-05-01","sol":1.0})");
  // "BUSDT" is listed first but std::map sorts its keys, so "AUSDT" is written first; the empty
  // optional is written as null and its key is kept.
  const std::map<std::string, std::optional<std::int64_t>> dates{{"BUSDT", std::nullopt},
                                                                 {"AUSDT", 1700000000}};
  EXPECT_EQ(write_compact(to_json_value(dates)), R"({"AUSDT":1700000000,"BUSDT":null})");
  EXPECT_EQ(write_compact(to_json_value(std::vector<std::uint8_t>{0, 7, 255})), "[0,7,255]");
  const nlohmann::ordered_map<std::string, int> in_order{{"b", 1}, {"a", 2}};
  EXPECT_EQ(write_compact(to_json_value(in_order)), R"({"b":1,"a":2})");
}

TEST(WriteJson, GenericBodiesHaveAlphabeticalKeys) {
  const nlohmann::json subscribe = {
      {"params", {"btcusdt@bookTicker", "ethusdt@bookTicker"}}, {"method", "SUBSCRIBE"}, {"id", 1}};
  EXPECT_EQ(
      write_compact(subscribe),
      R"({"id":1,"method":"SUBSCRIBE","params":["btcusdt@bookTicker","ethusdt@bookTicker"]})");
  // A braced list whose elements are all pairs starting with a string becomes an object, so "z"
  // holds an object here, and its keys are sorted at the inner level too.
  const nlohmann::json nested = {{"z", {{"b", 1}, {"a", 2}}}, {"m", true}};
  EXPECT_EQ(write_compact(to_json_value(nested)), R"({"m":true,"z":{"a":2,"b":1}})");
}

TEST(WriteJson, NumberForms) {
  // Whole doubles keep ".0" so that they still read as floating point. The 15-digit
  // 123456789012345.0 is written out, while 1e15 already takes an exponent. JSON has no NaN or
  // infinity, so these become null.
  const std::pair<double, std::string_view> cases[] = {
      {0.5, "0.5"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {25.3519, "25.3519"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1e20, "1e+20"},
      {1e-7, "1e-07"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(write_compact(to_json_value(value)), text) << value;
  // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal.
  EXPECT_EQ(write_compact(to_json_value(std::int64_t{-9223372036854775807 - 1})),
            "-9223372036854775808");
  EXPECT_EQ(write_compact(to_json_value(std::uint64_t{18446744073709551615u})),
            "18446744073709551615");
}

TEST(WriteJson, RawElementsAsGenericValues) {
  JsonParser parser;
  const auto raw = parser.parse(R"( {"z":[1,2.5,"x"],"a":null} )");
  ASSERT_TRUE(raw);
  EXPECT_EQ(write_compact(to_json_value(*raw)), R"({"a":null,"z":[1,2.5,"x"]})");
}

TEST(WriteJson, StringEscapes) {
  // The quote, the backslash and control characters are escaped, while the slash and the two-byte
  // UTF-8 character pass through unchanged.
  EXPECT_EQ(write_compact(to_json_value("a\"b\\c\nd\te\x01/\xc3\xa9")),
            "\"a\\\"b\\\\c\\nd\\te\\u0001/\xc3\xa9\"");
  // The invalid byte 0xff is replaced by the three bytes of U+FFFD, and the text around it
  // survives.
  EXPECT_EQ(write_compact(to_json_value("bad \xff byte")), "\"bad \xef\xbf\xbd byte\"");
}

}  // namespace
}  // namespace kelvaro::platform::json
