/*
 * Runs a task body to its end and reports a returned failure on standard error.
 */
#include "platform/async/failure_to_stderr.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kelvaro::platform::async {

boost::asio::awaitable<void> failure_to_stderr(boost::asio::awaitable<Result<void>> body,
                                               FailureEnds ends) {
  const Result<void> ended = co_await std::move(body);
  if (ended) co_return;
  fmt::print(stderr, "{}\n", ended.error().full());
  // abort() need not flush open streams, so the line is pushed out first.
  std::fflush(stderr);
  if (ends == FailureEnds::Program) std::abort();
}

}  // namespace kelvaro::platform::async
