#include "platform/async/failure_to_stderr.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

namespace kelvaro::platform {

boost::asio::awaitable<void> failure_to_stderr(boost::asio::awaitable<Result<void>> body) {
  const Result<void> ended = co_await std::move(body);
  if (ended) co_return;
  fmt::print(stderr, "{}\n", ended.error().full());
  std::fflush(stderr);
}

}  // namespace kelvaro::platform
