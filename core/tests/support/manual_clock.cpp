/*
 * Implements a test clock whose two readings are fixed starts plus one shared atomic offset. A
 * sleep adds its length to that offset instead of waiting, so timed code runs through at once.
 */
#include "support/manual_clock.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvaro::test_support {

using namespace std::chrono_literals;

ManualClock::ManualClock() : ManualClock(platform::async::WallClock::time_point{} + 86400s) {}

ManualClock::ManualClock(platform::async::WallClock::time_point wall)
    : mono_start_(platform::async::Instant{} + 100000s), wall_start_(wall) {}

boost::asio::awaitable<void> ManualClock::sleep(platform::async::Duration duration) const {
  {
    // The lock ends with this block, so it is not held across the suspension below.
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration);
  }
  moved_ += duration.count();
  // Posting to the coroutine's own executor puts it behind the work already queued there.
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

std::vector<platform::async::Duration> ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace kelvaro::test_support
