#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace kelvaro::platform::http {

enum class HttpMethod { Get, Post };

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// One request as the caller describes it; the client fills in its own user agent and time-out.
// The builders come in an lvalue and an rvalue form so that both
// `request.query_pair("a", "1")` and `HttpRequest::get(url).query_pair("a", "1")` read naturally.
struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url{};
  HttpFields headers{};                    // sent in this order
  HttpFields query{};                      // percent-encoded and appended to the URL in this order
  std::optional<std::string> json_body{};  // serialized JSON, sent as application/json
  std::optional<std::chrono::milliseconds> timeout{};  // replaces the client's time-out
  // Error texts then name only the scheme, host and port: for addresses that carry credentials
  // in their path or query.
  bool conceal_url = false;

  static HttpRequest get(std::string url) { return {.url = std::move(url)}; }
  static HttpRequest post(std::string url) {
    return {.method = HttpMethod::Post, .url = std::move(url)};
  }

  HttpRequest& header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  HttpRequest header(std::string name, std::string value) && {
    return std::move(header(std::move(name), std::move(value)));
  }
  HttpRequest& query_pair(std::string name, std::string value) & {
    query.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  HttpRequest query_pair(std::string name, std::string value) && {
    return std::move(query_pair(std::move(name), std::move(value)));
  }
  HttpRequest& json(std::string body) & {
    json_body = std::move(body);
    return *this;
  }
  HttpRequest json(std::string body) && { return std::move(json(std::move(body))); }
  HttpRequest& time_out(std::chrono::milliseconds limit) & {
    timeout = limit;
    return *this;
  }
  HttpRequest time_out(std::chrono::milliseconds limit) && { return std::move(time_out(limit)); }
};

// The most body one reply may bring: far above the largest real reply (listings of a few MB),
// low enough that many requests at once cannot exhaust memory.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} << 20;

// What every request of one client shares.
struct HttpClientSettings {
  std::optional<std::chrono::milliseconds> timeout{};  // for each whole request, body included
  std::optional<std::string> user_agent{};
  // A longer body fails its request, "reply is larger than 64 MiB", and is not read further.
  std::size_t max_reply_bytes = kMaxReplyBytes;
};

// A whole response: the body has been read to its end.
struct HttpResponse {
  int status = 0;
  std::string url{};     // the address answered, as error texts show it
  HttpFields headers{};  // names in lower case, in arrival order
  std::string body{};

  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// Hears once how a request ended.
using HttpCompletion = std::move_only_function<void(Result<HttpResponse>)>;

// application/x-www-form-urlencoded, the form query strings are read in: letters, digits and
// "*-._" stay, a space becomes "+", every other byte becomes %XX.
std::string encode_query_component(std::string_view text);

// The URL with the query pairs appended, after a "?" or, when the URL has a query already, "&".
std::string url_with_query(std::string_view url, const HttpFields& query);

// The URL as error texts show it: user information ("user:password@") is never shown, and a
// concealed URL is cut to its scheme, host and port.
std::string displayed_url(std::string_view url, bool conceal);

}  // namespace kelvaro::platform::http
