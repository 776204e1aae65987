#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "platform/time.hpp"

namespace kelvaro::platform {

namespace asio = boost::asio;

// The wake-up signal of one waiting coroutine. Channels keep a pointer to it while the
// coroutine waits on them and call notify() from any thread; the coroutine resumes on its own
// executor. The signal is kept until the coroutine has seen it, so a notify that comes before
// the wait is not lost. The wait itself is an Asio timer wait, so a context that is shut down
// destroys the waiting coroutine as it does any other pending operation.
class Waker final {
 public:
  explicit Waker(const asio::any_io_executor& executor);
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Thread-safe; wakes the waiting coroutine, or the next wait when none is waiting.
  void notify();

  // Called by the waiting coroutine before it waits: the wait also ends at this instant (the
  // earliest of several is kept).
  void wake_at(Instant when);

  // Waits until notified or until the wake_at instant, then clears the signal. A cancelled
  // wait throws the operation_aborted system error.
  asio::awaitable<void> wait();

 private:
  struct Signal;
  std::unique_ptr<Signal> signal_;
};

}  // namespace kelvaro::platform
