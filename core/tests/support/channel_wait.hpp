#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <utility>

#include "platform/async/channel.hpp"
#include "platform/async/runtime.hpp"
#include "support/with_deadline.hpp"

namespace kelvaro::test_support {

// How long a test waits for something that should happen before giving up. Generous, so a
// loaded machine never fails a test; only a broken one waits this long.
inline constexpr std::chrono::seconds kEventWait{20};

// The queue's next value, waiting up to `limit` on the calling thread; nothing when none came
// or the queue closed.
template <class T>
std::optional<T> receive_within(platform::async::Receiver<T>& queue,
                                platform::async::Duration limit = kEventWait) {
  std::optional<T> received;
  auto waited = platform::async::block_on([&]() -> boost::asio::awaitable<void> {
    auto next = co_await test_support::with_deadline(queue.recv(), limit);
    if (next && *next) received = std::move(**next);
  }());
  if (!waited) return std::nullopt;
  return received;
}

}  // namespace kelvaro::test_support
