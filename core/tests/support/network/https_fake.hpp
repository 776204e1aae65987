#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.hpp"

namespace kelvaro::test_support {

// One request as the fake server received it.
struct FakeRequest {
  std::string method;                  // "GET", "POST"
  std::string target;                  // path and query as sent: "/api/v4/spot/currencies/BTC?x=1"
  platform::http::HttpFields headers;  // names as sent, in arrival order
  std::string body;

  std::string_view path() const;   // the target before any "?"
  std::string_view query() const;  // the target after the first "?", or empty
  // The first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the fake answers. A Content-Length header given here is sent as is, so a response can
// promise more body than it sends.
struct FakeResponse {
  unsigned status = 200;
  platform::http::HttpFields headers{};
  std::string body{};
  std::chrono::milliseconds delay{};  // waits this long before answering
  bool never_answer = false;          // keeps the connection open until the client gives up

  static FakeResponse json(std::string body, unsigned status = 200);
  static FakeResponse text(std::string body, unsigned status = 200);
  static FakeResponse silence();
  FakeResponse after(std::chrono::milliseconds wait) &&;
};

// Runs on the server's thread, one request at a time.
using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// Answers the calls in turn: the n-th with the n-th response, every call after the last with the
// last. Copies of the handler share one count.
FakeHandler in_turn(std::vector<FakeResponse> responses);

struct FakeServerOptions {
  bool tls = true;                     // false: plain HTTP
  std::string address = "127.0.0.1";   // a loopback address to listen on
  bool untrusted_certificate = false;  // serve a certificate from an authority nobody trusts
};

// An HTTP/1.1 server on a loopback address and an ephemeral port, on its own thread. Over TLS
// it serves the test authority's certificate for 127.0.0.1 and localhost (test_ca(), which
// clients trust through SSL_CERT_FILE). Routes match the method and the path, whatever the
// query; requests no route matches go to the fallback, by default a 404 naming the request.
// Every request is recorded before it is answered.
class HttpsFake final {
 public:
  explicit HttpsFake(FakeServerOptions options = {});
  ~HttpsFake();
  HttpsFake(const HttpsFake&) = delete;
  HttpsFake& operator=(const HttpsFake&) = delete;

  // The same route given again replaces the earlier one.
  void on(std::string method, std::string path, FakeResponse response);
  void on(std::string method, std::string path, FakeHandler handler);
  void otherwise(FakeHandler handler);

  // "https://127.0.0.1:PORT" (or "http://..."), without a trailing slash.
  std::string base_url() const;
  std::uint16_t port() const;

  std::vector<FakeRequest> requests() const;
  // Blocks until at least count requests have arrived, then returns them all.
  std::vector<FakeRequest> wait_for_requests(std::size_t count) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port that nothing listens on: connections to it are refused.
std::uint16_t closed_port();

}  // namespace kelvaro::test_support
