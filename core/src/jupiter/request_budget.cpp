/*
 * Limits requests with a sliding window: each taking is logged with its time, and its slots come
 * back once it is 60 s old. Pruning, comparing and recording happen under one lock, so two callers
 * cannot take the same slot.
 */
#include "jupiter/request_budget.hpp"

#include <algorithm>
#include <utility>

namespace kelvaro::jupiter {
namespace {

// Time from `from` to `to`; a reading before `from` counts as no time.
Duration elapsed(platform::async::Instant from, platform::async::Instant to) {
  // The clock is read before the lock is taken, so a caller can meet an entry newer than its own
  // reading.
  return to > from ? Duration(to - from) : Duration::zero();
}

}  // namespace

RequestBudget::RequestBudget(std::uint32_t rpm, platform::async::SharedClock clock)
    : rpm_(std::max<std::uint32_t>(rpm, 1)), clock_(std::move(clock)) {}

asio::awaitable<void> RequestBudget::wait(std::uint32_t n) {
  // With rpm 60, a call for 100 asks for 60; unclamped, the loop would never end.
  const std::uint32_t slots = std::min(n, rpm_);
  // Looks again after each sleep because another caller may have taken the freed slots.
  while (std::optional<Duration> pause = take_or_wait(slots))
    co_await clock_->sleep(std::max(*pause, kShortestBudgetSleep));
}

bool RequestBudget::try_take(std::uint32_t n, std::uint32_t reserve) {
  const platform::async::Instant now = clock_->mono_now();
  std::lock_guard lock(mutex_);
  // With rpm 60, n 2 and reserve 10, 48 used slots pass (60) and 49 do not (61).
  if (prune(now) + n + reserve > rpm_) return false;
  record(now, n);
  return true;
}

std::uint64_t RequestBudget::used() {
  const platform::async::Instant now = clock_->mono_now();
  std::lock_guard lock(mutex_);
  return prune(now);
}

std::optional<Duration> RequestBudget::take_or_wait(std::uint32_t n) {
  const platform::async::Instant now = clock_->mono_now();
  std::lock_guard lock(mutex_);
  if (prune(now) + n <= rpm_) {
    record(now, n);
    return std::nullopt;
  }
  // The budget is full, so something is taken; its slots free up when it leaves the window.
  return kBudgetWindow - elapsed(taken_.front().at, now);
}

std::uint64_t RequestBudget::prune(platform::async::Instant now) {
  // An entry exactly 60 s old already leaves, so the pause computed above is more than zero.
  while (!taken_.empty() && elapsed(taken_.front().at, now) >= kBudgetWindow) {
    used_ -= taken_.front().count;
    taken_.pop_front();
  }
  return used_;
}

void RequestBudget::record(platform::async::Instant now, std::uint32_t n) {
  if (n == 0) return;
  taken_.push_back({now, n});
  used_ += n;
}

}  // namespace kelvaro::jupiter
