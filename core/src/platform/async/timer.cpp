/*
 * Sleeps by waiting on a one-shot Deadline through next_ready(), so a sleep whose instant has
 * already passed returns without making a waker.
 */
#include "platform/async/timer.hpp"

#include "platform/async/select.hpp"

namespace kelvaro::platform::async {

asio::awaitable<void> sleep(Duration duration) {
  co_await sleep_until(mono_now() + duration);
}

asio::awaitable<void> sleep_until(Instant when) {
  Deadline deadline(when);
  co_await next_ready(deadline);
}

std::optional<Instant> Deadline::select_take() const {
  if (mono_now() < when_) return std::nullopt;
  return when_;
}

}  // namespace kelvaro::platform::async
