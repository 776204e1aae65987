/*
 * Prepares Jupiter requests and sets how fast they may go. jupiter_client settles the key, base
 * address and requests per minute once; after that, callers build requests through jupiter_get or
 * jupiter_post and take slots from the shared budget themselves, since building a request spends
 * none. quote_interval derives the quote feed's period from the same rate.
 */
#include "jupiter/client.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "platform/text/white_space.hpp"

namespace kelvaro::jupiter {
namespace {

constexpr std::uint32_t kKeyedDefaultRpm = 60;
constexpr std::uint32_t kKeylessDefaultRpm = 30;
// Requests per minute the quote feed leaves to searches and trades.
constexpr std::uint32_t kQuoteFeedReserve = 10;
constexpr std::chrono::nanoseconds kShortestQuoteInterval = std::chrono::seconds(1);

// White space alone counts as no key, so it leads to keyless access rather than to a blank header.
std::optional<std::string> usable_key(std::optional<std::string_view> api_key) {
  if (!api_key) return std::nullopt;
  std::string_view key = platform::text::trim_white_space(*api_key);
  if (key.empty()) return std::nullopt;
  return std::string(key);
}

}  // namespace

JupiterClient::JupiterClient(std::optional<std::string> api_key, std::string base,
                             std::uint32_t rpm, platform::async::SharedClock clock)
    : api_key_(std::move(api_key)), base_(std::move(base)), budget_(rpm, std::move(clock)) {}

platform::http::HttpRequest JupiterClient::request(platform::http::HttpMethod method,
                                                   std::string_view path) const {
  platform::http::HttpRequest request{.method = method, .url = base_ + std::string(path)};
  if (api_key_) request.header("x-api-key", *api_key_);
  return request;
}

SharedJupiterClient jupiter_client(std::optional<std::string_view> api_key,
                                   std::optional<std::uint32_t> rpm,
                                   const platform::Endpoints& endpoints,
                                   platform::async::SharedClock clock) {
  std::optional<std::string> key = usable_key(api_key);
  // An explicit rpm wins with or without a key; 0 passes through here and is raised to 1 by the
  // budget.
  const std::uint32_t budget = rpm.value_or(key ? kKeyedDefaultRpm : kKeylessDefaultRpm);
  std::string base = key ? endpoints.jupiter_keyed : endpoints.jupiter_keyless;
  return std::make_shared<JupiterClient>(std::move(key), std::move(base), budget, std::move(clock));
}

std::string jupiter_mode_label(const JupiterClient& client) {
  return fmt::format("{} · {} req/min", client.has_key() ? "API key" : "keyless", client.rpm());
}

platform::http::HttpRequest jupiter_get(const JupiterClient& client, std::string_view path) {
  return client.request(platform::http::HttpMethod::Get, path);
}

platform::http::HttpRequest jupiter_post(const JupiterClient& client, std::string_view path) {
  return client.request(platform::http::HttpMethod::Post, path);
}

// Takes the shared pointer by value so that the coroutine keeps the budget alive while it sleeps.
asio::awaitable<void> wait_for_budget(SharedJupiterClient client, std::uint32_t n) {
  co_await client->budget().wait(n);
}

bool try_take_budget(JupiterClient& client, std::uint32_t n, std::uint32_t reserve) {
  return client.budget().try_take(n, reserve);
}

std::chrono::nanoseconds quote_interval(const JupiterClient& client) {
  return quote_interval_for_rpm(client.rpm());
}

std::chrono::nanoseconds quote_interval_for_rpm(std::uint32_t rpm) {
  // Unsigned subtraction would wrap below the reserve, so such rates count as 0.
  std::uint32_t per_minute = rpm < kQuoteFeedReserve ? 0 : rpm - kQuoteFeedReserve;
  // 0, 1 and 2 all become 2, which avoids a division by zero and gives the slowest tick, 60 s.
  if (per_minute < 3) per_minute = 2;
  // At two requests a tick, 60 rpm leaves 50 requests, so 25 ticks a minute, one every 2.4 s.
  const double seconds = 60.0 / (static_cast<double>(per_minute) * 0.5);
  // Rounded to whole nanoseconds, ties to even (the default mode); the product is taken in
  // extended precision so that its own rounding cannot tip that choice.
  const auto nanos = static_cast<std::int64_t>(
      std::nearbyint(static_cast<long double>(seconds) * 1'000'000'000.0L));
  // The floor takes hold from 130 rpm on, where 120 requests make 60 ticks a minute.
  return std::max(std::chrono::nanoseconds(nanos), kShortestQuoteInterval);
}

}  // namespace kelvaro::jupiter
