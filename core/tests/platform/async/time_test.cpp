/*
 * Checks how Unix seconds and wall-clock times become local text, and how wall-clock times become
 * milliseconds. Local text depends on the process-wide TZ variable, so those tests use the
 * TimeZone fixture and call use() before formatting; the millisecond tests need no zone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/async/time.hpp"

namespace kelvaro::platform::async {
namespace {

using namespace std::chrono;
using enum LocalFormat;

// Puts the process in a fixed time zone for one test and back afterwards.
class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Copied, since a later setenv may invalidate the text getenv points to.
    if (old != nullptr) old_tz_ = old;
  }
  void TearDown() override {
    // A variable that was unset is removed again rather than set to empty text. tzset then makes
    // the C library read the restored value.
    old_tz_ ? ::setenv("TZ", old_tz_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  static void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> old_tz_;
};

// 2025-12-16T06:44:34Z
constexpr std::int64_t kSample = 1765867474;

struct UnixCase {
  const char* zone;
  std::int64_t seconds;
  LocalFormat format;
  std::optional<std::string> expected;
};

TEST_F(TimeZone, FormatsUnixSecondsInLocalTime) {
  // POSIX zone texts count hours west of Greenwich as positive, so "<+0530>-5:30" is ahead of UTC
  // (06:44 becomes 12:14) and "<-10>10" is behind it (20:44 the day before). The CET rule adds two
  // hours in July and one in January. Years outside four digits carry a sign, and one day (86400
  // seconds) past either end of the range gives nothing.
  const UnixCase cases[] = {
      {"UTC0", kSample, Time, "06:44:34"},
      {"UTC0", kSample, TimeMillis, "06:44:34.000"},
      {"UTC0", kSample, Date, "2025-12-16"},
      {"UTC0", kSample, DayMonthTime, "16 Dec 06:44"},
      {"UTC0", kSample, DateTime, "2025-12-16 06:44"},
      {"<+0530>-5:30", kSample, DateTime, "2025-12-16 12:14"},
      {"<-10>10", kSample, DateTime, "2025-12-15 20:44"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1751328000, DateTime, "2025-07-01 02:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1735689600, DateTime, "2025-01-01 01:00"},
      {"UTC0", 0, DateTime, "1970-01-01 00:00"},
      {"UTC0", -1, DateTime, "1969-12-31 23:59"},
      {"UTC0", 253402300800, Date, "+10000-01-01"},
      {"UTC0", -62198755200, Date, "-0001-01-01"},
      {"UTC0", 8210266790400, Date, "+262142-12-31"},
      {"UTC0", 8210266876800, Date, std::nullopt},
      {"UTC0", -8334601228800, Date, "-262143-01-01"},
      {"UTC0", -8334601315200, Date, std::nullopt},
      {"UTC0", std::numeric_limits<std::int64_t>::max(), Date, std::nullopt},
      {"UTC0", std::numeric_limits<std::int64_t>::min(), Date, std::nullopt},
  };
  for (const auto& c : cases) {
    use(c.zone);
    EXPECT_EQ(format_local_unix(c.seconds, c.format), c.expected)
        << c.zone << " " << c.seconds << " format " << static_cast<int>(c.format);
  }
}

TEST_F(TimeZone, MonthNamesAreEnglish) {
  use("UTC0");
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned month = 1; month <= 12; ++month) {
    // Midnight UTC on the fifth of the month, which also shows that the day is padded to "05".
    const sys_seconds day{sys_days(2025y / std::chrono::month(month) / 5)};
    EXPECT_EQ(format_local_unix(day.time_since_epoch().count(), DayMonthTime),
              std::string("05 ") + names[month - 1] + " 00:00");
  }
}

WallClock::time_point at(nanoseconds since_epoch) {
  return WallClock::time_point(duration_cast<WallClock::duration>(since_epoch));
}

TEST_F(TimeZone, MillisecondsAreTruncated) {
  use("<+0530>-5:30");
  // The fraction is cut, never rounded: 1500 microseconds give .001. Before the epoch it is cut
  // towards the past, so minus one nanosecond is 23:59:59.999 UTC, or 05:29:59.999 in this zone.
  const std::pair<WallClock::time_point, const char*> cases[] = {
      {at(seconds(kSample) + nanoseconds(999'999'999)), "12:14:34.999"},
      {at(seconds(kSample) + microseconds(1'500)), "12:14:34.001"},
      {at(seconds(kSample)), "12:14:34.000"},
      {at(-nanoseconds(1)), "05:29:59.999"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(format_local(time, TimeMillis), expected);
  EXPECT_EQ(format_local(at(seconds(kSample)), DayMonthTime), "16 Dec 12:14");
  // The same instant is still the previous day in UTC, so the date must be taken after the zone
  // offset is added.
  EXPECT_EQ(format_local(at(-nanoseconds(1)), Date), "1970-01-01");
}

TEST(UnixMillis, DropsTheRemainderAndIsZeroBefore1970) {
  // 1999 microseconds give 1. Times before the epoch give 0 instead of a negative number, whether
  // by a nanosecond or a whole day.
  const std::pair<WallClock::time_point, std::int64_t> cases[] = {
      {at(nanoseconds(0)), 0},
      {at(microseconds(1'999)), 1},
      {at(milliseconds(1'765'867'474'123) + microseconds(999)), 1'765'867'474'123},
      {at(-nanoseconds(1)), 0},
      {at(-seconds(86'400)), 0},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(unix_millis(time), expected);
}

TEST(UnixMillis, NowIsAfterTheBuildOfThisTest) {
  // A count in seconds would be about a thousand times too small to pass.
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace kelvaro::platform::async
