#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/http_client.hpp"
#include "platform/runtime.hpp"
#include "trade/rpc/solana_rpc.hpp"

namespace kelvaro::trade::rpc {

// Runs one call to its end on the test's thread and gives its outcome.
template <class T>
T run_call(boost::asio::awaitable<T> call) {
  std::optional<T> outcome;
  platform::Result<void> ran = platform::block_on(
      [&]() -> boost::asio::awaitable<void> { outcome.emplace(co_await std::move(call)); }());
  if (!ran) throw std::runtime_error(ran.error().full());
  return std::move(*outcome);
}

inline void run_call(boost::asio::awaitable<void> call) {
  platform::Result<void> ran = platform::block_on(std::move(call));
  if (!ran) throw std::runtime_error(ran.error().full());
}

inline SolanaRpc rpc_at(std::string url,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  platform::Result<platform::HttpClient> client =
      platform::HttpClient::create({.timeout = timeout});
  if (!client) throw std::runtime_error(client.error().full());
  return SolanaRpc{.url = std::move(url), .client = *client};
}

}  // namespace kelvaro::trade::rpc
