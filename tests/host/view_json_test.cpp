/*
 * Pins the text in which values travel to the page and the reading back of its numbers. The input
 * is a set of small described records: Row holds an optional, an enum, a variant and a list, and
 * Panel nests Row both directly and in a list. One table of numbers serves the writing and the
 * reading test, so the two directions can't drift apart. The last test covers changes between two
 * values of one record.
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

#include "copier/view_json.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::app {
namespace {

enum class Side : std::uint8_t { Sell = 0, Buy = 1 };

struct Opened {
  std::optional<std::int64_t> opens{};
  bool operator==(const Opened&) const = default;
};
// The JSON follows this list, so a new member has to be added here too to be written.
BOOST_DESCRIBE_STRUCT(Opened, (), (opens))

struct Idle {
  bool operator==(const Idle&) const = default;
};
BOOST_DESCRIBE_STRUCT(Idle, (), ())

struct Row {
  std::optional<double> bid{};
  std::string symbol{};
  Side side = Side::Sell;
  std::variant<Idle, Opened, std::string> state{};
  std::vector<std::uint32_t> counts{};
  bool operator==(const Row&) const = default;
};
BOOST_DESCRIBE_STRUCT(Row, (), (bid, symbol, side, state, counts))

struct Panel {
  Row row{};
  std::vector<Row> rows{};
  std::string title{};
  bool operator==(const Panel&) const = default;
};
BOOST_DESCRIBE_STRUCT(Panel, (), (row, rows, title))

struct NumberCase {
  double value;
  const char* json;
};

// JSON has no literal for NaN or the infinities, hence the tagged objects.
constexpr NumberCase number_cases[] = {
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

TEST(ViewJson, NumbersReadBackExactlyAndNonFiniteOnesAreTagged) {
  for (const NumberCase& c : number_cases) EXPECT_EQ(to_view_json(c.value), c.json) << c.value;
}

// Equal as numbers: "-0" reads back as 0, which is what the page sends for -0 anyway
// (JSON.stringify writes it as "0").
TEST(ViewJson, EveryNumberWrittenReadsBackTheSame) {
  platform::json::JsonParser parser;
  for (const NumberCase& c : number_cases) {
    auto value = parser.parse(c.json);
    ASSERT_TRUE(value) << c.json;
    const std::optional<double> read = read_view_float(*value);
    ASSERT_TRUE(read) << c.json;
    // NaN is not equal to itself, so EXPECT_EQ would fail on a correct value.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(*read)) << c.json;
    } else {
      EXPECT_EQ(*read, c.value) << c.json;
    }
  }
}

// The texts are valid JSON, which the ASSERT proves first, so the refusal is read_view_float's
// own. Tags must match to the letter: NaN is read, nan is not, and a second member spoils the tag.
TEST(ViewJson, OnlyNumbersAndTheThreeTagsReadAsNumbers) {
  const char* const others[] = {
      R"("1")",
      "null",
      "true",
      "[1]",
      "{}",
      R"({"$float":"nan"})",
      R"({"$float":"Infinity"})",
      R"({"$float":1})",
      R"({"float":"NaN"})",
      R"({"$float":"NaN","more":1})",
  };
  platform::json::JsonParser parser;
  for (const char* json : others) {
    auto value = parser.parse(json);
    ASSERT_TRUE(value) << json;
    EXPECT_EQ(read_view_float(*value), std::nullopt) << json;
  }
}

struct TextCase {
  std::string text;
  const char* json;
};

// In these cases each stray byte gets its own replacement character: the cut sequence of two bytes
// gives two, the three-byte surrogate three. U+2028 is escaped while the en dash passes through
// unchanged. The text with a NUL needs its length of 5, because a plain literal would end at the
// NUL.
TEST(ViewJson, TextsAreEscapedAndBadUtf8IsReplaced) {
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

// A variant's kind is the index of its alternative: Idle 0, Opened 1, the string 2. A record's
// members sit beside kind; a string has no members and goes under value.
TEST(ViewJson, RecordsVariantsAndOptionals) {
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

TEST(ViewJson, ChangesNameOnlyTheMembersThatDifferDownThroughRecords) {
  const Panel before{.row = {.bid = 1.0, .symbol = "SOL", .state = Opened{5}},
                     .rows = {Row{.symbol = "BTC"}},
                     .title = "Market"};
  Panel after = before;
  // Reads after by reference, so the edits made to it below are seen by the next call.
  const auto changes = [&](const Panel& from) {
    std::string out;
    write_view_json_changes(out, from, after);
    return out;
  };
  EXPECT_EQ(changes(before), R"({"$partial":1})");
  after.row.bid = std::numeric_limits<double>::quiet_NaN();
  after.row.state = Idle{};
  after.rows[0].bid = 2.0;
  // Variants, optionals and lists go whole; records only name what changed.
  EXPECT_EQ(changes(before),
            R"({"$partial":1,"row":{"$partial":1,"bid":{"$float":"NaN"},"state":{"kind":0}},)"
            R"("rows":[{"bid":2,"symbol":"BTC","side":0,"state":{"kind":0},"counts":[]}]})");
  // 0.0 and -0.0 are equal to ==, so no change is sent, although to_view_json would write them
  // differently.
  Panel zero = before;
  zero.row.bid = 0.0;
  after = zero;
  after.row.bid = -0.0;
  EXPECT_EQ(changes(zero), R"({"$partial":1})");
}

}  // namespace
}  // namespace kelvaro::app
