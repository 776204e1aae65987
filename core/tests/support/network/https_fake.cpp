/*
 * Serves scripted HTTP answers from a single background thread that runs an io_context. Each
 * accepted socket gets its own coroutine, which does the TLS handshake if asked, then reads
 * requests in a loop, has the Script choose a handler and writes what it returns. The Script is
 * the state shared with the test thread: its mutex guards the routes, the fallback and the
 * recorded requests, and a condition variable wakes tests that wait for arrivals. Handlers run on
 * the server thread, so one that blocks holds up every connection.
 */
#include "support/network/https_fake.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/network/test_ca.hpp"

namespace kelvaro::test_support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Makes awaited operations return their error code in a tuple instead of throwing, so a client
// that disconnects simply ends its coroutine.
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The view returned points into `headers`, so it is valid only as long as they are.
std::optional<std::string_view> find_header(const platform::http::HttpFields& headers,
                                            std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equal_ignoring_case(key, name)) return value;
  return std::nullopt;
}

struct Route {
  std::string method;
  std::string path;
  FakeHandler handler;
};

FakeResponse no_route(const FakeRequest& request) {
  return FakeResponse::text("no route for " + request.method + " " + request.target, 404);
}

// What the test thread and the server thread share.
class Script final {
 public:
  void on(Route route) {
    std::lock_guard lock(mutex_);
    // Erasing the known route first leaves at most one per method and path, so the lookup in
    // record() is never ambiguous.
    std::erase_if(routes_, [&](const Route& known) {
      return known.method == route.method && known.path == route.path;
    });
    routes_.push_back(std::move(route));
  }

  void otherwise(FakeHandler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
  }

  // Records the request, then asks its handler, outside the lock, for the answer.
  FakeResponse answer(const FakeRequest& request) {
    // This is a copy, so a handler can call on() or otherwise() on its own server without
    // deadlock, and replacing its route does not destroy it while it runs.
    FakeHandler handler = record(request);
    try {
      return handler(request);
    } catch (const std::exception& failure) {
      return FakeResponse::text(std::string("handler failed: ") + failure.what(), 500);
    }
  }

  // A count of 0 returns at once. There is no deadline: the call blocks until enough requests
  // arrive.
  std::vector<FakeRequest> wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  // Stores the request and picks the handler under one lock. Waiters are notified before the
  // handler has run, so a test may see a request whose answer is not sent yet.
  FakeHandler record(const FakeRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    arrived_.notify_all();
    auto route = std::ranges::find_if(routes_, [&](const Route& known) {
      return known.method == request.method && known.path == request.path();
    });
    return route != routes_.end() ? route->handler : fallback_;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Route> routes_;
  FakeHandler fallback_ = no_route;
  std::vector<FakeRequest> requests_;
};

FakeRequest fake_request(const http::request<http::string_body>& message) {
  FakeRequest request{.method = std::string(message.method_string()),
                      .target = std::string(message.target()),
                      .headers = {},
                      .body = message.body()};
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

http::response<http::string_body> beast_response(const FakeResponse& response,
                                                 const http::request<http::string_body>& asked) {
  http::response<http::string_body> reply;
  reply.result(response.status);
  reply.version(asked.version());
  // insert() rather than set() keeps repeated names, such as two Set-Cookie headers, as separate
  // fields.
  for (const auto& [name, value] : response.headers) reply.insert(name, value);
  reply.body() = response.body;
  // prepare_payload() would overwrite a Content-Length given by the test, so a response promising
  // 10 bytes with a 3-byte body is left as it is.
  if (!find_header(response.headers, "content-length")) reply.prepare_payload();
  reply.keep_alive(asked.keep_alive());
  return reply;
}

// Reads and discards whatever the client still sends; the end of the stream also arrives as an
// error and ends the loop.
template <class Stream>
asio::awaitable<void> wait_until_closed(Stream& stream) {
  char byte = 0;
  while (true) {
    auto [error, size] = co_await stream.async_read_some(asio::buffer(&byte, 1), use_tuple);
    if (error) co_return;
  }
}

template <class Stream>
asio::awaitable<void> serve_requests(Script& script, Stream& stream) {
  // Lives outside the loop because a read may take in the start of the next request, which the
  // following pass must still find.
  beast::flat_buffer buffer;
  while (true) {
    http::request<http::string_body> message;
    auto [read_error, read_size] = co_await http::async_read(stream, buffer, message, use_tuple);
    if (read_error) co_return;
    FakeResponse response = script.answer(fake_request(message));
    if (response.never_answer) {
      co_await wait_until_closed(stream);
      co_return;
    }
    if (response.delay.count() > 0) {
      // The timer suspends just this connection; others are served meanwhile.
      asio::steady_timer timer(co_await asio::this_coro::executor, response.delay);
      co_await timer.async_wait(use_tuple);
    }
    http::response<http::string_body> reply = beast_response(response, message);
    auto [write_error, write_size] = co_await http::async_write(stream, reply, use_tuple);
    if (write_error || !reply.keep_alive()) co_return;
  }
}

}  // namespace

// Member order matters: io is declared after script and tls, so coroutines still suspended when io
// is destroyed go before the objects they refer to.
struct HttpsFake::Impl {
  FakeServerOptions options;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  Script script;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::thread thread;

  explicit Impl(FakeServerOptions given) : options(std::move(given)) {
    if (options.tls) {
      const ServerIdentity identity = server_identity(options.untrusted_certificate);
      tls.use_certificate_chain(asio::buffer(identity.cert_pem));
      tls.use_private_key(asio::buffer(identity.key_pem), asio::ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which is read back once the socket is bound.
    tcp::endpoint endpoint(asio::ip::make_address(options.address), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    asio::co_spawn(io, accept_connections(), asio::detached);
    // Started last, when the socket already listens: a client may connect as soon as the
    // constructor returns, and the pending accept keeps run() from returning.
    thread = std::thread([this] { io.run(); });
  }

  asio::awaitable<void> accept_connections() {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(use_tuple);
      if (error) co_return;
      asio::co_spawn(io, serve_connection(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve_connection(tcp::socket socket) {
    // Without it a response written in two parts waits for the client's delayed ACK (40 ms).
    socket.set_option(tcp::no_delay(true));
    if (!options.tls) {
      co_await serve_requests(script, socket);
      co_return;
    }
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, use_tuple);
    // After a failed handshake, as when the client rejects the certificate, the connection closes
    // and no request is recorded.
    if (!error) co_await serve_requests(script, stream);
  }
};

std::string_view FakeRequest::path() const {
  return std::string_view(target).substr(0, target.find('?'));
}

// Only the first "?" splits the target: "/a?x=1?y" gives "x=1?y". The view points into `target`.
std::string_view FakeRequest::query() const {
  std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

std::optional<std::string_view> FakeRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

FakeResponse FakeResponse::json(std::string body, unsigned status) {
  return {
      .status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

FakeResponse FakeResponse::text(std::string body, unsigned status) {
  return {.status = status,
          .headers = {{"Content-Type", "text/plain; charset=utf-8"}},
          .body = std::move(body)};
}

// serve_requests() checks never_answer first, so a delay added to this response has no effect.
FakeResponse FakeResponse::silence() {
  return {.never_answer = true};
}

// Callable on temporaries, as in FakeResponse::json(body).after(wait).
FakeResponse FakeResponse::after(std::chrono::milliseconds wait) && {
  delay = wait;
  return std::move(*this);
}

HttpsFake::HttpsFake(FakeServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// The accept loop always has work pending, so the join would not return without the stop. A
// handler already running is waited for.
HttpsFake::~HttpsFake() {
  impl_->io.stop();
  impl_->thread.join();
}

void HttpsFake::on(std::string method, std::string path, FakeResponse response) {
  on(std::move(method), std::move(path),
     [response = std::move(response)](const FakeRequest&) { return response; });
}

void HttpsFake::on(std::string method, std::string path, FakeHandler handler) {
  impl_->script.on({std::move(method), std::move(path), std::move(handler)});
}

void HttpsFake::otherwise(FakeHandler handler) {
  impl_->script.otherwise(std::move(handler));
}

std::string HttpsFake::base_url() const {
  return (impl_->options.tls ? "https://" : "http://") + impl_->options.address + ":" +
         std::to_string(port());
}

std::uint16_t HttpsFake::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::vector<FakeRequest> HttpsFake::requests() const {
  return impl_->script.wait_for(0);
}

std::vector<FakeRequest> HttpsFake::wait_for_requests(std::size_t count) const {
  return impl_->script.wait_for(count);
}

FakeHandler in_turn(std::vector<FakeResponse> responses) {
  if (responses.empty()) throw std::invalid_argument("in_turn needs a response");
  // The count is shared because Script copies the handler for each request; a count held by value
  // would start again in each copy.
  auto calls = std::make_shared<std::atomic<std::size_t>>(0);
  return [responses = std::move(responses), calls](const FakeRequest&) {
    // With two responses the indexes run 0, 1, 1. An empty list is refused above because size() -
    // 1 would wrap around.
    return responses[std::min(calls->fetch_add(1), responses.size() - 1)];
  };
}

// The acceptor closes on return, which frees the port the system has just assigned.
std::uint16_t closed_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace kelvaro::test_support
