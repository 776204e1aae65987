/*
 * Pins the exact JSON text that to_view_json writes for numbers, strings and described structs.
 * The first two tests walk tables of a value and its text; the last changes one Row step by step
 * to take its variant through each alternative.
 */
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "view_json.hpp"

namespace kelvaro::app {
namespace {

enum class Side : std::uint8_t { Sell = 0, Buy = 1 };

struct Opened {
  std::optional<std::int64_t> opens{};
};
BOOST_DESCRIBE_STRUCT(Opened, (), (opens))

struct Idle {};
BOOST_DESCRIBE_STRUCT(Idle, (), ())

struct Row {
  std::optional<double> bid{};
  std::string symbol{};
  Side side = Side::Sell;
  // The position of the held alternative becomes "kind" in the JSON: Idle 0, Opened 1, the string
  // 2. Reordering the list changes what the page receives.
  std::variant<Idle, Opened, std::string> state{};
  std::vector<std::uint32_t> counts{};
};
BOOST_DESCRIBE_STRUCT(Row, (), (bid, symbol, side, state, counts))

struct NumberCase {
  double value;
  const char* json;
};

TEST(ViewJson, NumbersReadBackExactlyAndNonFiniteOnesAreTagged) {
  // JSON has no NaN or infinity, so these become an object with a "$float" key. Negative zero
  // keeps its sign.
  const NumberCase cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {150.23, "150.23"},
      {-0.0, "-0"},
      {1e21, "1e+21"},
      {0.00001234, "1.234e-05"},
      {std::numeric_limits<double>::quiet_NaN(), R"({"$float":"NaN"})"},
      {std::numeric_limits<double>::infinity(), R"({"$float":"inf"})"},
      {-std::numeric_limits<double>::infinity(), R"({"$float":"-inf"})"},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(to_view_json(c.value), c.json) << c.value;
}

struct TextCase {
  // A std::string, since a case holds a NUL byte in its middle and a plain C string would end
  // there.
  std::string text;
  const char* json;
};

TEST(ViewJson, TextsAreEscapedAndBadUtf8IsReplaced) {
  // Each undecodable byte gives one replacement character: the cut sequence e2 80 gives two, the
  // encoded surrogate ed a0 80 three.
  const TextCase cases[] = {
      {"plain", R"("plain")"},
      {"quote \" and \\", R"("quote \" and \\")"},
      {"line\nbreak\ttab", R"("line\nbreak\ttab")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xe2\x80\x93 dash", "\"\xe2\x80\x93 dash\""},
      {"sep\xe2\x80\xa8", R"("sep\u2028")"},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      {"cut\xe2\x80", "\"cut\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(to_view_json(c.text), c.json) << c.text;
}

TEST(ViewJson, RecordsVariantsAndOptionals) {
  // Opened is a described struct, so its field stands beside "kind"; the string used further down
  // has no fields and goes under "value".
  Row row{.bid = std::nullopt,
          .symbol = "SOL",
          .side = Side::Buy,
          .state = Opened{1700000000},
          .counts = {1, 2}};
  EXPECT_EQ(
      to_view_json(row),
      R"({"bid":null,"symbol":"SOL","side":1,"state":{"kind":1,"opens":1700000000},"counts":[1,2]})");
  row.bid = 2.5;
  row.state = Idle{};
  EXPECT_EQ(to_view_json(row),
            R"({"bid":2.5,"symbol":"SOL","side":1,"state":{"kind":0},"counts":[1,2]})");
  row.state = std::string("failed");
  EXPECT_EQ(to_view_json(row.state), R"({"kind":2,"value":"failed"})");
}

}  // namespace
}  // namespace kelvaro::app
