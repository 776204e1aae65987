#include "support/manual_budget_clock.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvaro::testing {

using namespace std::chrono_literals;

// Far from the clock's epoch, so that instants before "now" exist.
ManualBudgetClock::ManualBudgetClock() : now_(platform::async::Instant{} + 100000s) {}

boost::asio::awaitable<void> ManualBudgetClock::sleep(jupiter::Duration duration) const {
  sleeps_.push_back(duration);
  now_ += duration;
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

}  // namespace kelvaro::testing
