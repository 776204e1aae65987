/*
 * Checks how texts and fractions become optional doubles, with nullopt for input that is absent,
 * malformed or not finite.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "scanner/ticker_entry.hpp"

namespace kelvaro::scanner {
namespace {

// The whole text must be the number, so a space on either side is enough to refuse it.
TEST(ParseDecimal, ReadsOnlyWholeFiniteDecimalTexts) {
  const struct {
    std::optional<std::string_view> text;
    std::optional<double> value;
  } cases[] = {
      {"0.5", 0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"-1.25e-3", -1.25e-3},
      {"+7", 7.0},
      {"1E3", 1000.0},
      {"0", 0.0},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"1,000", std::nullopt},
      {"12 ", std::nullopt},
      {" 12", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const auto& one : cases) {
    EXPECT_EQ(parse_decimal(one.text), one.value) << (one.text ? *one.text : "(absent)");
  }
}

// Far below the smallest double is zero, a finite number.
TEST(ParseDecimal, AnUnderflowReadsAsZero) {
  EXPECT_EQ(parse_decimal("1e-400"), 0.0);
}

TEST(PercentFromFraction, ScalesByAHundredWhileFinite) {
  // The expected side repeats the multiplication, because 0.0512 has no exact binary form and the
  // product need not equal the literal 5.12.
  EXPECT_EQ(percent_from_fraction(0.0512), 0.0512 * 100);
  EXPECT_EQ(percent_from_fraction(-0.5), -50.0);
  EXPECT_EQ(percent_from_fraction(std::nullopt), std::nullopt);
  // 1e307 is finite, but a hundred times it is 1e309, above the largest double of about 1.8e308,
  // so no percentage is given.
  EXPECT_EQ(percent_from_fraction(1e307), std::nullopt);
}

}  // namespace
}  // namespace kelvaro::scanner
