#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/error.hpp"
#include "platform/http/message.hpp"
#include "platform/http/status.hpp"

namespace kelvaro::platform::http {

class HttpDriver;
class HttpTransfer;

// The HTTP/1.1 client: certificates checked against the trusted roots (trusted_roots.hpp),
// host names verified, proxies from the environment, redirects followed. Every client hands
// its requests to the one process-wide driver; a client is a small value, cheap to copy and
// safe to use from any thread.
class HttpClient final {
 public:
  // Fails only when curl cannot be set up.
  static Result<HttpClient> create(HttpClientSettings settings = {});

  // Sends the request and resumes the caller on its own executor with the whole response or
  // the error; a status of 400 to 599 is a response here (see check_status). Cancelling the
  // awaiting operation ends the transfer with "operation cancelled".
  boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) const;

  // Sends the request; on_done runs once, on the driver's thread, and must not block. This is
  // the seam for adapters to other event loops.
  void start(HttpRequest request, HttpCompletion on_done) const;

 private:
  HttpClient(HttpDriver& driver, HttpClientSettings settings)
      : driver_(&driver), settings_(std::move(settings)) {}
  std::shared_ptr<HttpTransfer> prepare(HttpRequest request, HttpCompletion on_done) const;
  static boost::asio::awaitable<Result<HttpResponse>> send_with(HttpClient client,
                                                                HttpRequest request);

  HttpDriver* driver_;
  HttpClientSettings settings_;
};

// The client that a task builds once at its start. Its one failure, curl not starting, is put
// under "http client": the text the task then ends with.
Result<HttpClient> task_http_client(HttpClientSettings settings);

// Puts a failed read of a response body under "error decoding response body", keeping the
// reader's own message as the cause.
template <class T>
Result<T> with_decoding_context(Result<T> parsed) {
  return with_context(std::move(parsed), "error decoding response body");
}

// Reads the body with parse (string_view -> Result<T>), failures worded as above.
template <class Parse>
auto decode_body(const HttpResponse& response, Parse&& parse) {
  return with_decoding_context(
      std::invoke(std::forward<Parse>(parse), std::string_view(response.body)));
}

}  // namespace kelvaro::platform::http
