#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/async/runtime.hpp"

namespace kelvaro::test_support {

// Runs the task to its end on the test's thread and gives what it returned; an exception that
// ends it is thrown again as std::runtime_error.
template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
  std::optional<T> outcome;
  platform::Result<void> ran = platform::async::block_on(
      [&]() -> boost::asio::awaitable<void> { outcome.emplace(co_await std::move(task)); }());
  if (!ran) throw std::runtime_error(ran.error().full());
  return std::move(*outcome);
}

inline void run_to_end(boost::asio::awaitable<void> task) {
  platform::Result<void> ran = platform::async::block_on(std::move(task));
  if (!ran) throw std::runtime_error(ran.error().full());
}

}  // namespace kelvaro::test_support
