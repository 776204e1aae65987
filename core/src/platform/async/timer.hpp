#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "platform/async/interval.hpp"
#include "platform/async/time.hpp"
#include "platform/async/waker.hpp"

namespace kelvaro::platform::async {

asio::awaitable<void> sleep(Duration duration);
asio::awaitable<void> sleep_until(Instant when);

// A one-shot select source that is ready from `when` on, and stays ready (a silence limit in
// a select loop, renewed by making a new one).
class Deadline final {
 public:
  using Ready = Instant;

  explicit Deadline(Instant when) : when_(when) {}

  Instant when() const { return when_; }

  std::optional<Instant> select_take() const;
  void select_watch(Waker& waker) const { waker.wake_at(when_); }
  void select_unwatch(Waker&) const {}

 private:
  Instant when_;
};

}  // namespace kelvaro::platform::async
