#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>
#include <string>

#include "scanner/number_formats.hpp"
#include "support/test_files.hpp"

// The view writes the same texts (format.ts); both read one table of cases, in which NaN and
// the infinities are tagged the way the host sends them to the page.
namespace kelvaro::scanner {
namespace {

nlohmann::json format_cases() {
  return nlohmann::json::parse(test_support::read_test_file(
      std::filesystem::path(KELVARO_SOURCE_DIR) / "view/fixtures/number_formats.json"));
}

double case_input(const nlohmann::json& input) {
  if (input.is_number()) return input.get<double>();
  const std::string tag = input.at("$float").get<std::string>();
  if (tag == "NaN") return std::numeric_limits<double>::quiet_NaN();
  return tag == "inf" ? std::numeric_limits<double>::infinity()
                      : -std::numeric_limits<double>::infinity();
}

template <class Format>
void expect_cases(const nlohmann::json& cases, Format format) {
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& one : cases) {
    const double input = case_input(one.at(0));
    EXPECT_EQ(format(input), one.at(1).get<std::string>()) << "input " << one.at(0).dump();
  }
}

TEST(NumberFormats, CompactDollarAmountsAsTheSharedTableSays) {
  expect_cases(format_cases().at("format_compact"), format_compact);
}

TEST(NumberFormats, SpreadTextsAsTheSharedTableSays) {
  expect_cases(format_cases().at("format_spread_bps"), format_spread_bps);
}

// A negative NaN reads the same as any other NaN, as it does in the view.
TEST(NumberFormats, NegativeNanHasNoSign) {
  const double nan = -std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(format_compact(nan), "$NaN");
  EXPECT_EQ(format_spread_bps(nan), "NaN bps (NaN %)");
}

}  // namespace
}  // namespace kelvaro::scanner
