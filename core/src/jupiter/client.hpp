#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "jupiter/request_budget.hpp"
#include "platform/endpoints.hpp"
#include "platform/http/message.hpp"

namespace kelvaro::jupiter {

// The one access to Jupiter that the token searches, the quote feed and the trade engine
// share: the API key, the base address that follows from it, and the request budget. Only the
// budget changes after construction. The key leaves this object only in the "x-api-key"
// header of a prepared request.
class JupiterClient final {
 public:
  JupiterClient(std::optional<std::string> api_key, std::string base, std::uint32_t rpm,
                platform::async::SharedClock clock);
  JupiterClient(const JupiterClient&) = delete;
  JupiterClient& operator=(const JupiterClient&) = delete;

  bool has_key() const { return api_key_.has_value(); }
  const std::string& base() const { return base_; }
  std::uint32_t rpm() const { return budget_.rpm(); }
  RequestBudget& budget() { return budget_; }

  // A request to the base address followed directly by the path ("/tokens/v2/search"),
  // carrying the key when there is one. The caller adds its query pairs or body and sends it
  // on its own HTTP client, whose time-out then applies.
  platform::http::HttpRequest request(platform::http::HttpMethod method,
                                      std::string_view path) const;

 private:
  std::optional<std::string> api_key_;
  std::string base_;
  RequestBudget budget_;
};

using SharedJupiterClient = std::shared_ptr<JupiterClient>;

// Built once at start-up from the trade settings. The key is trimmed of white space and an
// empty one means keyless access; the keyed or the keyless base address of the endpoint table
// follows from it. rpm 0 becomes 1; without rpm the budget is 60 with a key and 30 without.
SharedJupiterClient jupiter_client(
    std::optional<std::string_view> api_key, std::optional<std::uint32_t> rpm,
    const platform::Endpoints& endpoints,
    platform::async::SharedClock clock = platform::async::system_clock());

// "API key · 60 req/min" or "keyless · 30 req/min"; never the key itself.
std::string jupiter_mode_label(const JupiterClient& client);

platform::http::HttpRequest jupiter_get(const JupiterClient& client, std::string_view path);
platform::http::HttpRequest jupiter_post(const JupiterClient& client, std::string_view path);

// Waits until n request slots are free in the shared window and takes them (each token
// search and each trade request takes one).
asio::awaitable<void> wait_for_budget(SharedJupiterClient client, std::uint32_t n);

// Takes n slots at once when `reserve` more stay free, else nothing; the quote feed's way,
// which leaves the last slots to searches and trades.
bool try_take_budget(JupiterClient& client, std::uint32_t n, std::uint32_t reserve);

// The quote feed's tick period: two requests per tick spend about rpm - 10 per minute, and
// never more often than once a second.
std::chrono::nanoseconds quote_interval(const JupiterClient& client);
std::chrono::nanoseconds quote_interval_for_rpm(std::uint32_t rpm);

}  // namespace kelvaro::jupiter
