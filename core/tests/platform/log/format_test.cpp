/*
 * Checks the pieces of a log line and their assembly: the UTC time stamp, the five-character level
 * label, the escaped message and the optional colour. Fixed time points from utc go into the
 * format functions, so the expected strings can be written out in full. The last test covers the
 * separate decision whether a console gets colour, which depends on the terminal flag and the
 * NO_COLOR value.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/log/format.hpp"

namespace kelvaro::platform::log {
namespace {

using namespace std::chrono;

// Adds the time of day to the day's distance from the 1970 epoch, so 1970-01-01 with 0us gives the
// epoch itself.
async::WallClock::time_point utc(sys_days day, microseconds since_midnight) {
  return async::WallClock::time_point(
      duration_cast<async::WallClock::duration>(day.time_since_epoch()) + since_midnight);
}

TEST(LogFormat, TimestampIsUtcToTheMicrosecond) {
  // Digits below a microsecond are cut towards the past, not towards zero: 1999 ns shows as
  // .000001, and one nanosecond before the epoch shows as the last microsecond of 1969.
  const std::pair<async::WallClock::time_point, const char*> cases[] = {
      {utc(2026y / 12 / 16, 6h + 44min + 34s + 123456us), "2026-12-16T06:44:34.123456Z"},
      {utc(1970y / 1 / 1, 0us), "1970-01-01T00:00:00.000000Z"},
      {utc(2024y / 2 / 29, 23h + 59min + 59s + 999999us), "2024-02-29T23:59:59.999999Z"},
      {async::WallClock::time_point(nanoseconds(1'999)), "1970-01-01T00:00:00.000001Z"},
      {async::WallClock::time_point(-nanoseconds(1)), "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(format_log_timestamp(time), expected);
}

// Four-letter names get a leading blank so that the targets line up in a column.
TEST(LogFormat, LevelsTakeFiveCharacters) {
  EXPECT_EQ(level_label(Level::Info), " INFO");
  EXPECT_EQ(level_label(Level::Warn), " WARN");
  EXPECT_EQ(level_label(Level::Error), "ERROR");
  EXPECT_EQ(level_label(Level::Debug), "DEBUG");
  EXPECT_EQ(level_label(Level::Trace), "TRACE");
}

struct LineCase {
  Level level;
  const char* target;
  const char* message;
  bool colour;
  const char* expected;
};

TEST(LogFormat, LineHoldsTimeLevelTargetAndMessage) {
  const auto time = utc(2026y / 12 / 16, 6h + 44min + 34s + 123456us);
  // The colour codes enclose just the padded label, and the reset comes before the target. An
  // empty message still leaves the colon and its blank at the end of the line.
  const LineCase cases[] = {
      {Level::Info, "kelvaro", "Jupiter: keyless \xc2\xb7 30 req/min, price poll every 6s", false,
       "2026-12-16T06:44:34.123456Z  INFO kelvaro: Jupiter: keyless \xc2\xb7 30 req/min, price "
       "poll every 6s"},
      {Level::Warn, "kelvaro_core::feeds", "okx: closed", false,
       "2026-12-16T06:44:34.123456Z  WARN kelvaro_core::feeds: okx: closed"},
      {Level::Debug, "kelvaro_core::feeds", "", false,
       "2026-12-16T06:44:34.123456Z DEBUG kelvaro_core::feeds: "},
      {Level::Info, "kelvaro", "m", true,
       "2026-12-16T06:44:34.123456Z \x1b[32m INFO\x1b[0m kelvaro: m"},
      {Level::Warn, "kelvaro", "m", true,
       "2026-12-16T06:44:34.123456Z \x1b[33m WARN\x1b[0m kelvaro: m"},
      {Level::Error, "kelvaro", "m", true,
       "2026-12-16T06:44:34.123456Z \x1b[31mERROR\x1b[0m kelvaro: m"},
      {Level::Debug, "kelvaro", "m", true,
       "2026-12-16T06:44:34.123456Z \x1b[34mDEBUG\x1b[0m kelvaro: m"},
      {Level::Trace, "kelvaro", "m", true,
       "2026-12-16T06:44:34.123456Z \x1b[35mTRACE\x1b[0m kelvaro: m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_line(time, c.level, c.target, c.message, c.colour), c.expected);
  }
}

TEST(LogFormat, ControlCharactersInTheMessageAreEscaped) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"two\nlines", "two\\nlines"},
      {"cr\r\n", "cr\\r\\n"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string_view("nul\0end", 7), "nul\\x00end"},
      {"tab\tstays", "tab\tstays"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\u{9b}31m"},
      {"\xc2\xb7 \xe2\x80\x93 stay", "\xc2\xb7 \xe2\x80\x93 stay"},
  };
  const auto time = utc(1970y / 1 / 1, 0us);
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(format_log_line(time, Level::Info, "t", message, false),
              std::string("1970-01-01T00:00:00.000000Z  INFO t: ") + expected);
  }
}

TEST(LogFormat, ColourOnATerminalUnlessNoColorHoldsText) {
  // An unset or empty value keeps the colour, and so does the lone byte 0xff. Any other value here
  // turns it off, even "0" or a single blank.
  const struct {
    const char* no_color;
    bool on_a_terminal;
  } cases[] = {
      {nullptr, true}, {"", true}, {"\xff", true}, {"1", false}, {"0", false}, {" ", false},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets its own wording.
    const std::string shown = c.no_color ? c.no_color : "(unset)";
    EXPECT_EQ(console_colour(true, c.no_color), c.on_a_terminal) << "NO_COLOR=" << shown;
    EXPECT_FALSE(console_colour(false, c.no_color)) << "NO_COLOR=" << shown;
  }
}

}  // namespace
}  // namespace kelvaro::platform::log
