/*
 * Exercises the time stamp text and push_log, which puts the newest entry at the front, drops the
 * oldest beyond the limit and also writes the line to the engine log. The instants are built from
 * one constant, so the expected stamps do not depend on when the tests run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "model/event_log.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::model {
namespace {

using namespace std::chrono_literals;

const platform::async::WallClock::time_point kAt =
    platform::async::WallClock::time_point{} + 86400s;

TEST(LocalTimeStamp, HoursMinutesSecondsAndTruncatedMillis) {
  // 3601 s ends in second 01, and 42999 us is 42.999 ms, which must be cut to 042; rounding would
  // give 043.
  const std::string stamp = local_time_stamp(kAt + 3601s + 42999us);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << stamp;
  // Time zones move whole minutes, so seconds and milliseconds are the same everywhere.
  EXPECT_TRUE(stamp.ends_with(":01.042")) << stamp;
}

TEST(PushLog, KeepsNewestTwoHundredNewestFirst) {
  EventLog events;
  // One push more than the limit: "1" is displaced, leaving "201" at the front and "2" at the
  // back.
  for (int i = 1; i <= 201; ++i) push_log(events, LogKind::Conn, std::to_string(i), kAt);
  ASSERT_EQ(events.size(), kEventLogLimit);
  EXPECT_EQ(events.front().text, "201");
  EXPECT_EQ(events.back().text, "2");
}

TEST(PushLog, SameMillisecondKeepsOrderAndStamp) {
  EventLog events;
  push_log(events, LogKind::Stale, "first", kAt + 5ms);
  push_log(events, LogKind::Opp, "second", kAt + 5ms + 300us);
  ASSERT_EQ(events.size(), 2u);
  // The extra 300 us vanish in the stamp, so both entries carry the same time. Taking it from
  // events[1] avoids naming a zone-dependent hour.
  EXPECT_EQ(events[0], (LogEntry{.time = events[1].time, .text = "second", .kind = LogKind::Opp}));
  EXPECT_EQ(events[1].text, "first");
  EXPECT_EQ(events[1].kind, LogKind::Stale);
}

TEST(PushLog, EveryLineGoesToTheEngineLogEvenWhenItDisplacesOne) {
  ASSERT_TRUE(platform::log::init_logging());
  // Starts full of default entries, so the push has to displace one.
  EventLog events(kEventLogLimit);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  push_log(events, LogKind::Conn, "OKX connected", kAt);
  const std::string out =
      testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("kelvaro_core::engine: OKX connected"), std::string::npos) << out;
  EXPECT_EQ(events.size(), kEventLogLimit);
  EXPECT_EQ(events.front().text, "OKX connected");
}

}  // namespace
}  // namespace kelvaro::model
