#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <vector>

#include "jupiter/request_budget.hpp"

namespace kelvaro::testing {

// A budget clock that moves only when told, or by the sleeps it is asked for: each sleep is
// recorded, moves the clock on by its length and lets other ready tasks run before it ends.
class ManualBudgetClock final : public jupiter::BudgetClock {
 public:
  ManualBudgetClock();

  platform::async::Instant now() const override { return now_; }
  boost::asio::awaitable<void> sleep(jupiter::Duration duration) const override;

  void advance(jupiter::Duration step) { now_ += step; }
  const std::vector<jupiter::Duration>& sleeps() const { return sleeps_; }

 private:
  mutable platform::async::Instant now_;
  mutable std::vector<jupiter::Duration> sleeps_;
};

}  // namespace kelvaro::testing
