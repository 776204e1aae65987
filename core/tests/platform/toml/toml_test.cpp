#include <gtest/gtest.h>

#include <string>

#include "platform/toml/toml.hpp"

namespace kelvaro::platform::toml {
namespace {

// A fault at the end of one long line: `max_trade_sol = [1, 1, …, 1, x]`.
std::string long_faulty_line(std::size_t bytes) {
  std::string text = "max_trade_sol = [";
  while (text.size() < bytes) text += "1, ";
  return text + "x]\n";
}

// A 200 kB line once took 37 s to describe: every column rescanned the line from its start.
TEST(TomlFault, ALongLineIsDescribedInStepsThatGrowWithIt) {
  double steps_per_byte[2] = {};
  const std::size_t sizes[2] = {100'000, 200'000};
  for (int at = 0; at < 2; ++at) {
    const std::string text = long_faulty_line(sizes[at]);
    auto parsed = parse_toml(text);
    ASSERT_FALSE(parsed);
    ASSERT_TRUE(parsed.error().spot);
    ASSERT_GT(parsed.error().spot->column, sizes[at]);
    std::size_t steps = 0;
    const std::string described = describe_toml_fault(parsed.error(), text, steps);
    EXPECT_TRUE(described.starts_with("TOML parse error at line 1, column ")) << described.size();
    EXPECT_EQ(described, describe_toml_fault(parsed.error(), text));
    steps_per_byte[at] = static_cast<double>(steps) / static_cast<double>(text.size());
  }
  // A few passes over the text, as many for the longer line as for the shorter one.
  EXPECT_LE(steps_per_byte[0], 5.0);
  EXPECT_NEAR(steps_per_byte[1], steps_per_byte[0], 0.1);
}

TEST(TomlFault, MarksStayUnderTheFaultPastTabsAndWideCharacters) {
  const TomlFault fault{"reason", TomlSpot{1, 5, 2}};
  EXPECT_EQ(describe_toml_fault(fault, "\xc3\xa9\t\xc3\xa9 xy z\n"),
            "TOML parse error at line 1, column 5\n"
            "  |\n"
            "1 | \xc3\xa9\t\xc3\xa9 xy z\n"
            "  |  \t  ^^\n"
            "reason");
  // A column past the line's end gets blanks up to it and one mark.
  EXPECT_EQ(describe_toml_fault(TomlFault{"r", TomlSpot{2, 4, 1}}, "a\nb\n"),
            "TOML parse error at line 2, column 4\n"
            "  |\n"
            "2 | b\n"
            "  |    ^\n"
            "r");
}

}  // namespace
}  // namespace kelvaro::platform::toml
