/*
 * Tests the text-level handling of integers that do not fit in 64 bits. Such tokens get `e0`
 * appended, which keeps their value but makes them floating point to a JSON parser, and the rest
 * of the text is copied unchanged. The range check and the token lookup by offset are tested on
 * their own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/wide_integer.hpp"

namespace kelvaro::platform::json {
namespace {

struct WideningCase {
  std::string_view text;
  std::optional<std::string_view> widened;  // nothing when the text holds no wide integer
};

TEST(WideIntegers, OnlyIntegersBeyondSixtyFourBitsOutsideStringsBecomeFloats) {
  // Numbers that already have a fraction or exponent are left alone, as are digits inside strings,
  // including after an escaped quote. Malformed tokens, with a leading zero or a letter attached,
  // are not rewritten either.
  const WideningCase cases[] = {
      {"[18446744073709551615,-9223372036854775808,0,-0]", std::nullopt},
      {"[18446744073709551616]", "[18446744073709551616e0]"},
      {"-9223372036854775809", "-9223372036854775809e0"},
      {R"({"a":1,"fdv":23456780000000000000})", R"({"a":1,"fdv":23456780000000000000e0})"},
      {"[ 23456780000000000000 ,\n-23456780000000000000\t]",
       "[ 23456780000000000000e0 ,\n-23456780000000000000e0\t]"},
      {R"(["23456780000000000000",23456780000000000000])",
       R"(["23456780000000000000",23456780000000000000e0])"},
      {R"(["\"",23456780000000000000,"\\",1])", R"(["\"",23456780000000000000e0,"\\",1])"},
      {R"(["\" 23456780000000000000"])", std::nullopt},
      {"[23456780000000000000.5,2345678000000000000000e1,1.23456780000000000000]", std::nullopt},
      {"[023456780000000000000,23456780000000000000x,x23456780000000000000]", std::nullopt},
      {"[1.5e23456780000000000000]", std::nullopt},
  };
  for (const WideningCase& c : cases) {
    std::string out;
    const bool widened = write_wide_integers_as_floats(c.text, out);
    EXPECT_EQ(widened, c.widened.has_value()) << c.text;
    // The output is compared only when something was widened; otherwise just the false result is
    // checked.
    if (c.widened) {
      EXPECT_EQ(out, *c.widened) << c.text;
    }
  }
}

TEST(WideIntegers, SixtyFourBitsAreSignedBelowZeroAndUnsignedAbove) {
  // The pairs stand on both sides of each limit, 2^64 - 1 and -2^63.
  EXPECT_TRUE(fits_64_bits("18446744073709551615"));
  EXPECT_FALSE(fits_64_bits("18446744073709551616"));
  EXPECT_TRUE(fits_64_bits("-9223372036854775808"));
  EXPECT_FALSE(fits_64_bits("-9223372036854775809"));
  EXPECT_TRUE(fits_64_bits("0"));
}

TEST(WideIntegers, IntegerTextIsTheWholeTokenAtTheOffset) {
  const std::string_view text = R"({"a":-23456780000000000000,"b":1.5,"c":2e3,"d":"7"})";
  // Offset 5 is the minus sign, which belongs to the token. For `1.5` and `2e3` the result is
  // nothing, not the leading digit, and an offset at the end of the text is allowed.
  EXPECT_EQ(integer_text_at(text, 5), "-23456780000000000000");
  EXPECT_EQ(integer_text_at(text, text.find("1.5")), std::nullopt);
  EXPECT_EQ(integer_text_at(text, text.find("2e3")), std::nullopt);
  EXPECT_EQ(integer_text_at(text, text.find("\"7\"")), std::nullopt);
  EXPECT_EQ(integer_text_at(text, text.size()), std::nullopt);
}

}  // namespace
}  // namespace kelvaro::platform::json
