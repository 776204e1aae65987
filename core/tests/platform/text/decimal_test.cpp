/*
 * Checks read_decimal against a table of texts that must give an exact double or be refused, and
 * separately checks the sign of zero, which the table's comparison cannot see.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/text/decimal.hpp"

namespace kelvaro::platform::text {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// An empty expected value means that the text is refused.
struct DecimalCase {
  std::string_view text;
  std::optional<double> expected;  // NaN stands for any NaN
};

// Out-of-range values are accepted, not refused: 1e400 gives infinity and 1e-400 gives zero.
// Exponents too long for an integer follow the same rule, but zero digits win over any exponent,
// so "0e999999999999" is 0. A digit on one side of the point is enough, while a lone "." fails.
const DecimalCase decimal_cases[] = {
    {"0.5", 0.5},
    {".5", 0.5},
    {"5.", 5.0},
    {"5", 5.0},
    {"007", 7.0},
    {"-1.25e-3", -0.00125},
    {"+7", 7.0},
    {"1E3", 1000.0},
    {"1e+3", 1000.0},
    {"2.5e-1", 0.25},
    {"25.35190000", 25.3519},
    {"0.1", 0.1},
    {"inf", inf},
    {"Infinity", inf},
    {"-INF", -inf},
    {"+inf", inf},
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"-nAn", std::numeric_limits<double>::quiet_NaN()},
    {"1e400", inf},
    {"-1e400", -inf},
    {"123456789e99999999999999999999", inf},
    {"1e-400", 0.0},
    {"0e999999999999", 0.0},
    {"0.000001e-99999999999999", 0.0},
    {"4.9e-324", std::numeric_limits<double>::denorm_min()},
    {"1.7976931348623157e308", std::numeric_limits<double>::max()},
    {"", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"1,000", std::nullopt},
    {"1_000", std::nullopt},
    {"0x10", std::nullopt},
    {"nan(1)", std::nullopt},
    {"infinit", std::nullopt},
    {"infinityy", std::nullopt},
    {"in", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {".", std::nullopt},
    {"-.", std::nullopt},
    {"e5", std::nullopt},
    {".e5", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1..2", std::nullopt},
    {"++1", std::nullopt},
    {"+-1", std::nullopt},
    {"--1", std::nullopt},
    {"1e5.5", std::nullopt},
    {"\xe2\x88\x92"
     "1",
     std::nullopt},  // a Unicode minus sign
};

TEST(ReadDecimal, ReadsTheDecimalGrammarOnly) {
  for (const auto& [text, expected] : decimal_cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
    const std::optional<double> value = read_decimal(text);
    // Stops this test on a mismatch, since the lines below dereference the value.
    ASSERT_EQ(value.has_value(), expected.has_value());
    if (!expected) continue;
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(*expected)) {
      EXPECT_TRUE(std::isnan(*value));
    } else {
      // Exact equality is intended: the result must be the same double as the literal.
      EXPECT_EQ(*value, *expected);
    }
  }
}

TEST(ReadDecimal, KeepsTheSignOfZero) {
  // -0.0 == 0.0 holds, so only signbit tells them apart. A negative number that underflows, such
  // as -1e-400, must keep its sign as well.
  EXPECT_TRUE(std::signbit(read_decimal("-0").value()));
  EXPECT_TRUE(std::signbit(read_decimal("-0.0e5").value()));
  EXPECT_TRUE(std::signbit(read_decimal("-1e-400").value()));
  EXPECT_FALSE(std::signbit(read_decimal("+0").value()));
}

}  // namespace
}  // namespace kelvaro::platform::text
