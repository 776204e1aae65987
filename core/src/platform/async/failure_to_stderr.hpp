#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/error.hpp"

namespace kelvaro::platform {

// Awaits a task's body, which returns the failure that ends it as a value: a set-up step that
// cannot fail in practice (its HTTP client, "http client: <cause>") or a fault that leaves the
// task no way on. That failure is written whole to standard error, on one line, and the task
// ends with what it owns. What else ends with it is the business of whoever runs it: a task
// on the workers ends alone, the market engine takes the thread "market-data" with it.
boost::asio::awaitable<void> failure_to_stderr(boost::asio::awaitable<Result<void>> body);

}  // namespace kelvaro::platform
