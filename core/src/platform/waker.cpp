#include "platform/waker.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace kelvaro::platform {

// The timer is touched by the waiting coroutine and by notifying threads; every call on it is
// made under the mutex, which is what Asio asks of an object shared between threads.
struct Waker::Signal {
  explicit Signal(const asio::any_io_executor& executor) : timer(executor) {}

  std::mutex mutex;
  bool notified = false;
  Instant deadline = Instant::max();
  asio::steady_timer timer;
};

Waker::Waker(const asio::any_io_executor& executor) : signal_(std::make_unique<Signal>(executor)) {}

Waker::~Waker() = default;

void Waker::notify() {
  std::lock_guard lock(signal_->mutex);
  signal_->notified = true;
  signal_->timer.cancel();
}

void Waker::wake_at(Instant when) {
  std::lock_guard lock(signal_->mutex);
  if (when < signal_->deadline) signal_->deadline = when;
}

asio::awaitable<void> Waker::wait() {
  Signal& signal = *signal_;
  // Arming happens under the mutex once the coroutine is suspended, so a notify either finds
  // the timer armed and cancels it, or is seen here and makes the wait end at once.
  auto arm = [&signal](auto handler) {
    std::lock_guard lock(signal.mutex);
    signal.timer.expires_at(signal.notified ? Instant{} : signal.deadline);
    signal.timer.async_wait(std::move(handler));
  };
  // Woken by notify() or at the deadline alike; which one does not matter to the caller.
  boost::system::error_code ignored;
  auto token = asio::redirect_error(asio::use_awaitable, ignored);
  co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(arm, token);
  {
    std::lock_guard lock(signal.mutex);
    signal.notified = false;
  }
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace kelvaro::platform
