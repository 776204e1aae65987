/*
 * Checks the reconnect delays with connection times offset from a single clock reading, so nothing
 * sleeps. Each wait_after call returns a delay and also moves the state the next call starts from,
 * so the order of calls matters. The last test covers the text that reports a silent connection.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "feeds/backoff.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;
using platform::async::Duration;
using platform::async::Instant;

TEST(Backoff, DoublesUpToThirtySecondsAfterShortConnections) {
  Backoff backoff(FeedSettings{});
  const Instant start = platform::async::mono_now();
  std::vector<Duration> waits;
  for (int attempt = 0; attempt < 7; ++attempt)
    waits.push_back(backoff.wait_after(start, start + 2s));
  EXPECT_EQ(waits, (std::vector<Duration>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
}

TEST(Backoff, StartsOverOnlyAfterMoreThanThirtySeconds) {
  Backoff backoff(FeedSettings{});
  const Instant start = platform::async::mono_now();
  // Four short connections use up 1s, 2s, 4s and 8s, leaving 16s as the next delay.
  for (int attempt = 0; attempt < 4; ++attempt) static_cast<void>(backoff.wait_after(start, start));
  // Exactly 30s does not start over.
  EXPECT_EQ(backoff.wait_after(start, start + 30s), 16s);
  EXPECT_EQ(backoff.wait_after(start, start + 31s), 1s);
  EXPECT_EQ(backoff.wait_after(start, start), 2s);
}

TEST(Backoff, FollowsShortenedSettings) {
  FeedSettings settings;
  settings.first_backoff = 10ms;
  settings.max_backoff = 25ms;
  settings.backoff_reset_after = 100ms;
  Backoff backoff(settings);
  const Instant start = platform::async::mono_now();
  EXPECT_EQ(backoff.wait_after(start, start), 10ms);
  EXPECT_EQ(backoff.wait_after(start, start), 20ms);
  // Doubling 20ms would give 40ms, so the 25ms maximum applies.
  EXPECT_EQ(backoff.wait_after(start, start), 25ms);
  EXPECT_EQ(backoff.wait_after(start, start + 101ms), 10ms);
}

TEST(SilenceError, NamesTheLimit) {
  EXPECT_EQ(silence_error(FeedSettings{}.silence_limit), "no data for 15s");
  EXPECT_EQ(silence_error(250ms), "no data for 250ms");
}

}  // namespace
}  // namespace kelvaro::feeds
