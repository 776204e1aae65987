#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/async/clock.hpp"

namespace kelvaro::test_support {

// A clock that moves only when told, or by the sleeps it is asked for: each sleep is recorded,
// moves the clock on by its length and lets other ready tasks run before it ends. Both readings
// move together; it may be read, moved and slept on from several threads.
class ManualClock final : public platform::async::Clock {
 public:
  // Far from either clock's epoch, so that instants before "now" exist.
  ManualClock();
  // A wall clock that starts at `wall`, as a scanner's fixed "now".
  explicit ManualClock(platform::async::WallClock::time_point wall);

  platform::async::Instant mono_now() const override { return mono_start_ + moved(); }
  platform::async::WallClock::time_point wall_now() const override {
    return wall_start_ + std::chrono::duration_cast<platform::async::WallClock::duration>(moved());
  }
  boost::asio::awaitable<void> sleep(platform::async::Duration duration) const override;

  void advance(platform::async::Duration step) { moved_ += step.count(); }
  // The sleeps asked for so far, in order.
  std::vector<platform::async::Duration> sleeps() const;

 private:
  platform::async::Duration moved() const { return platform::async::Duration(moved_.load()); }

  const platform::async::Instant mono_start_;
  const platform::async::WallClock::time_point wall_start_;
  mutable std::atomic<platform::async::Duration::rep> moved_ = 0;
  mutable std::mutex mutex_;
  mutable std::vector<platform::async::Duration> sleeps_;
};

}  // namespace kelvaro::test_support
