/*
 * Pins the wording of the start line and how its poll period is written.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "startup/start_line.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;

TEST(StartLine, PeriodsAreWholeSecondsOrTheirShortestFraction) {
  // Trailing zeros of the fraction go, zeros inside it stay: 2400ms becomes "2.4s", while
  // 1000000001ns needs all nine digits.
  const struct {
    std::chrono::nanoseconds period;
    const char* text;
  } cases[] = {
      {6s, "6s"},
      {2400ms, "2.4s"},
      {60s, "60s"},
      {1s, "1s"},
      {17142857143ns, "17.142857143s"},
      {1000000001ns, "1.000000001s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_period_seconds(c.period), c.text);
}

TEST(StartLine, NamesTheAccessAndThePeriod) {
  EXPECT_EQ(start_line_text("keyless · 30 req/min", 6s),
            "Jupiter: keyless · 30 req/min, price poll every 6s");
}

}  // namespace
}  // namespace kelvaro::app
