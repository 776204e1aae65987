#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>

#include "platform/async/time.hpp"

namespace kelvaro::platform::async {

namespace asio = boost::asio;

// The wake-up signal of one waiting coroutine, meant to live as long as the task that waits
// on it. Channels keep a pointer to it while the coroutine waits on them and call notify()
// from any thread; the coroutine resumes on its own executor, right after the notifying
// handler when that runs on the same thread. The signal is kept until the coroutine has seen it, so
// a notify that comes before the wait is not lost.
//
// A wait may also end at an instant (wake_at). One timer serves every wait: it is set again
// only when a wait asks for an earlier instant than the one it is set to; a timer that fires
// before the instant a later wait asked for only makes that wait look again. When the
// coroutine's execution context is shut down, a coroutine still waiting is destroyed, as with
// any other pending operation.
class Waker final {
 public:
  explicit Waker(const asio::any_io_executor& executor);
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Thread-safe; wakes the waiting coroutine, or the next wait when none is waiting.
  void notify();

  // Called by the waiting coroutine before it waits: its waits also end at this instant (the
  // earliest of several is kept), until forget_wake_at.
  void wake_at(Instant when);
  void forget_wake_at();

  // Waits until notified or until the wake_at instant (at once when that has passed), then
  // clears the signal. A cancelled wait throws the operation_aborted system error.
  asio::awaitable<void> wait();

  struct Signal;

 private:
  std::shared_ptr<Signal> signal_;
};

}  // namespace kelvaro::platform::async
