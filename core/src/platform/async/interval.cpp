/*
 * Keeps a repeating timer's due instant and moves it on as each tick is taken.
 */
#include "platform/async/interval.hpp"

#include <algorithm>

#include "platform/async/select.hpp"

namespace kelvaro::platform::async {

Instant next_tick_due(MissedTick policy, Instant due, Instant served, Duration period) {
  if (served <= due + tick_tolerance) return due + period;
  switch (policy) {
    case MissedTick::Burst:
      return due + period;
    case MissedTick::Delay:
      return served + period;
    case MissedTick::Skip:
      // With due 0 ms, served 250 and period 100: 250 + 100 - 50 = 300, back on schedule.
      return served + period - (served - due) % period;
  }
  return due + period;
}

// A zero or negative period is raised to one, so Skip's remainder never divides by zero.
Interval::Interval(Duration period, MissedTick policy, Instant first_due)
    : period_(std::max(period, Duration(1))), policy_(policy), due_(first_due) {}

asio::awaitable<Instant> Interval::tick() {
  co_return co_await next_ready(*this);
}

std::optional<Instant> Interval::select_take() {
  const Instant now = mono_now();
  if (now < due_) return std::nullopt;
  const Instant served_due = due_;
  due_ = next_tick_due(policy_, due_, now, period_);
  return served_due;
}

}  // namespace kelvaro::platform::async
