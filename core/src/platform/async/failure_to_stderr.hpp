#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/error.hpp"

namespace kelvaro::platform::async {

// What a failure that ends a task takes with it.
enum class FailureEnds {
  Task,     // the task alone, with what it owns; the rest of the program runs on
  Program,  // the whole process: the market data, which nothing is worth keeping alive without
};

// Awaits a task's body, which returns the failure that ends it as a value: a set-up step that
// cannot fail in practice (its HTTP client, "http client: <cause>") or a fault that leaves the
// task no way on. That failure is written whole to standard error, on one line; then the task
// ends with what it owns, or the process aborts.
boost::asio::awaitable<void> failure_to_stderr(boost::asio::awaitable<Result<void>> body,
                                               FailureEnds ends = FailureEnds::Task);

}  // namespace kelvaro::platform::async
