#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/async/clock.hpp"

namespace kelvaro::jupiter {

namespace asio = boost::asio;
using Duration = std::chrono::nanoseconds;

// Requests count against the budget for this long after they were made.
inline constexpr Duration kBudgetWindow = std::chrono::seconds(60);
// The shortest sleep between two looks at a full budget.
inline constexpr Duration kShortestBudgetSleep = std::chrono::milliseconds(10);

// The sliding 60 s window of Jupiter requests that the token searches, the quote feed and the
// trade engine share. The lock is held only to prune and take, never across a sleep.
class RequestBudget final {
 public:
  // rpm: requests allowed per window, at least 1.
  // clock: what the budget reads the time from and sleeps on.
  RequestBudget(std::uint32_t rpm, platform::async::SharedClock clock);
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;

  std::uint32_t rpm() const { return rpm_; }

  // Waits until n slots are free, then takes them; never fails. More slots than the whole
  // window holds can never be free at once, so such a call waits for an empty window and takes
  // all of it.
  asio::awaitable<void> wait(std::uint32_t n);

  // Takes n slots only when `reserve` more would still be free afterwards; never waits.
  bool try_take(std::uint32_t n, std::uint32_t reserve);

  // Slots taken within the last window, as of now.
  std::uint64_t used();

 private:
  // One look: takes the n slots and returns nothing, or returns how long to sleep first.
  std::optional<Duration> take_or_wait(std::uint32_t n);
  // Under the lock: drops the slots older than the window and returns those left.
  std::uint64_t prune(platform::async::Instant now);
  void record(platform::async::Instant now, std::uint32_t n);

  // Slots taken at one instant; a request of several slots is one entry.
  struct Taken {
    platform::async::Instant at;
    std::uint64_t count;
  };

  const std::uint32_t rpm_;
  const platform::async::SharedClock clock_;
  std::mutex mutex_;
  std::deque<Taken> taken_;  // oldest at the front
  std::uint64_t used_ = 0;   // sum of the counts in taken_
};

}  // namespace kelvaro::jupiter
