#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/async/interval.hpp"
#include "platform/error.hpp"

namespace kelvaro::test_support {

using platform::fail;
using platform::Result;
using platform::async::Duration;
namespace asio = boost::asio;

// The error of an operation that did not finish within its time limit.
inline constexpr const char* deadline_elapsed = "deadline has elapsed";

namespace detail {

template <class T>
using Finished = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Wrapped in an optional so that any result type fits the parallel group's storage.
template <class T>
asio::awaitable<std::optional<Finished<T>>> finish(asio::awaitable<T> operation) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(operation);
  }
}

}  // namespace detail

// Runs the operation with a time limit: its result, or the deadline_elapsed error once `limit`
// has passed, in which case the operation is cancelled first (Asio cancellation, which the
// waits of this folder honour without losing values). An exception of the operation passes
// through.
template <class T>
asio::awaitable<Result<T>> with_deadline(asio::awaitable<T> operation, Duration limit) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  auto [order, failure, finished, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, detail::finish(std::move(operation)), asio::deferred),
          timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::deferred);
  static_cast<void>(timer_error);
  if (order[0] == 1) co_return fail(deadline_elapsed);
  if (failure) std::rethrow_exception(failure);
  if constexpr (std::is_void_v<T>) {
    co_return Result<void>();
  } else {
    co_return Result<T>(std::move(*finished));
  }
}

}  // namespace kelvaro::test_support
