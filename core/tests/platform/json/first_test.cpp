/*
 * Checks that FirstOf keeps only the first element of a JSON list while still validating the
 * elements it drops.
 */
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <optional>
#include <string_view>

#include "platform/json/first.hpp"

namespace kelvaro::platform::json {
namespace {

struct Levels {
  // The nesting picks the first string of the first row: `[["1.5","2"],["1.4"],[]]` gives `1.5`.
  FirstOf<FirstOf<std::string_view>> bids;
};
BOOST_DESCRIBE_STRUCT(Levels, (), (bids))

TEST(FirstOf, KeepsTheFirstElementAndChecksEveryOne) {
  JsonParser parser;
  auto read = read_json<Levels>(parser, R"({"bids":[["1.5","2"],["1.4"],[]]})");
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->bids.first);
  EXPECT_EQ(read->bids.first->first, "1.5");
  read = read_json<Levels>(parser, R"({"bids":[]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bids.first, std::nullopt);
  // An empty first row is still a first element, so the outer value is engaged and the inner one
  // empty, unlike the nullopt from an empty outer list.
  read = read_json<Levels>(parser, R"({"bids":[[]]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bids.first, FirstOf<std::string_view>{});
}

TEST(FirstOf, AMalformedLaterElementFailsTheRead) {
  JsonParser parser;
  auto read = read_json<Levels>(parser, R"({"bids":[["1.5"],["1.4",7]]})");
  ASSERT_FALSE(read);
  // The fault lies in an element that would be dropped, yet it is reported with its own path.
  EXPECT_EQ(read.error().top(),
            "invalid type: integer `7`, expected a string at $.bids[1][1] (line 1 column 25)");
  EXPECT_FALSE(read_json<Levels>(parser, R"({"bids":null})"));
  EXPECT_FALSE(read_json<Levels>(parser, R"({"bids":{"0":["1"]}})"));
}

}  // namespace
}  // namespace kelvaro::platform::json
