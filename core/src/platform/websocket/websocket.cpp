#include "platform/websocket/websocket.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/timer.hpp"
#include "platform/trusted_roots.hpp"
#include "platform/websocket/url.hpp"

namespace kelvaro::platform::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Awaits an operation whose caller must not be able to cancel it: a websocket stream whose
// write or handshake was cancelled half-way cannot be used any more.
auto uncancellable() {
  return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
}

constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

std::string describe_limit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}ms", limit.count());
}

// Runs an action once a time limit passes, unless dismissed first. It lives on the
// connection's strand together with everything the action touches.
class TimeLimit final {
 public:
  TimeLimit(const asio::any_io_executor& strand, std::chrono::milliseconds limit,
            std::function<void()> on_expiry)
      : limit_(limit), state_(std::make_shared<State>(strand, std::move(on_expiry))) {
    state_->timer.expires_after(limit);
    state_->timer.async_wait([state = state_](error_code ec) {
      if (ec || !state->armed) return;
      state->expired = true;
      state->on_expiry();
    });
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  ~TimeLimit() {
    state_->armed = false;
    state_->on_expiry = nullptr;
    state_->timer.cancel();
  }

  bool expired() const { return state_->expired; }

  // What an operation that failed under this deadline reports.
  Error failure(const error_code& ec) const {
    if (expired()) return Error("timed out after " + describe_limit(limit_));
    return Error(ec.message());
  }

 private:
  struct State {
    State(const asio::any_io_executor& strand, std::function<void()> action)
        : timer(strand), on_expiry(std::move(action)) {}
    asio::steady_timer timer;
    std::function<void()> on_expiry;
    bool armed = true;
    bool expired = false;
  };
  std::chrono::milliseconds limit_;
  std::shared_ptr<State> state_;
};

// A file of roots that cannot be read fails here, naming it, as the HTTP client's requests do,
// rather than leaving only the folder trusted.
Result<void> trust_roots(ssl::context& context, const TrustedRoots& roots) {
  error_code ec;
  context.load_verify_file(roots.file, ec);
  if (ec) return fail(fmt::format("{}: {}", roots.file, ec.message()));
  context.add_verify_path(roots.folder, ec);
  if (ec) return fail(fmt::format("{}: {}", roots.folder, ec.message()));
  return {};
}

Result<std::unique_ptr<ssl::context>> make_tls_context() {
  auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
  if (Result<void> trusted = trust_roots(*context, trusted_roots_from_environment()); !trusted)
    return fail(std::move(trusted.error()).context("loading the trusted certificates failed"));
  error_code ec;
  context->set_verify_mode(ssl::verify_peer, ec);
  if (ec) return fail(Error(ec.message()).context("setting the certificate check failed"));
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  return context;
}

bool is_ip_address(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Sends the host name as SNI (never an address literal, which SNI does not carry) and has
// OpenSSL check the certificate against the host name or address during the handshake.
Result<void> expect_peer(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  bool ok = false;
  if (is_ip_address(host)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ok = X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
  }
  if (!ok) return fail("setting the expected host name failed");
  return {};
}

// A certificate failure says why the certificate was refused.
Error tls_failure(SSL* ssl, const TimeLimit& deadline, const error_code& ec) {
  Error error = deadline.failure(ec);
  long verify = SSL_get_verify_result(ssl);
  if (!deadline.expired() && verify != X509_V_OK)
    error = Error(X509_verify_cert_error_string(verify)).context(ec.message());
  return std::move(error).context("TLS handshake failed");
}

Error upgrade_failure(const websocket::response_type& response, const TimeLimit& deadline,
                      const error_code& ec) {
  Error error = deadline.failure(ec);
  if (!deadline.expired() && ec == websocket::error::upgrade_declined)
    error = Error(fmt::format("the server answered HTTP {}", response.result_int()));
  return std::move(error).context("websocket handshake failed");
}

std::string authority(const WsUrl& url) {
  if (url.host.find(':') != std::string::npos) return fmt::format("[{}]:{}", url.host, url.port);
  return fmt::format("{}:{}", url.host, url.port);
}

}  // namespace

// The state shared by the owner, the reads and the writes. Owned jointly, so that work still
// running on the strand keeps it alive after the owner has let go.
//
// Reading is driven by the owner: a read starts when the owner begins to wait for a frame and
// none is there, and stays pending across waits until a frame arrives, so a wait that ends
// for another reason loses nothing. The frame is kept in the connection's buffer until the
// owner waits again. Control frames that arrive during a read are kept in order before it.
class WebSocket::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(async::Strand strand) : strand_(std::move(strand)) {}
  virtual ~Impl() = default;

  const async::Strand& strand() const { return strand_; }

  // These run on the strand.
  virtual asio::awaitable<Result<void>> open(WsUrl url, WsSettings settings) = 0;
  virtual asio::awaitable<Result<void>> write_text(std::string text) = 0;
  virtual asio::awaitable<Result<void>> write_ping() = 0;
  virtual void close_socket() = 0;

  // The owner's side.
  Result<std::optional<WsEvent>> take() {
    std::lock_guard lock(mutex_);
    if (!controls_.empty()) {
      Control& control = controls_.front();
      control_payload_.swap(control.payload);
      const WsEvent event{control.kind, control_payload_, control.close_code};
      controls_.pop_front();
      return event;
    }
    if (arrived_) {
      const Arrival arrival = *arrived_;
      arrived_.reset();
      if (!arrival.error) return WsEvent{arrival.kind, frame_view()};
      ended_ = true;
      if (!arrival.closed)
        end_error_ = Error(arrival.error.message()).context("websocket read failed");
    }
    if (ended_) return fail(end_error_.value_or(Error("websocket connection closed")));
    return std::nullopt;
  }

  // While set, the waker hears of every frame and of the end; the first watch of a wait also
  // starts the read when nothing is there to take.
  void watch(async::Waker* waker) {
    {
      std::lock_guard lock(mutex_);
      watcher_ = waker;
      if (waker == nullptr || reading_ || arrived_ || ended_ || !controls_.empty()) return;
      reading_ = true;
    }
    if (strand_.running_in_this_thread())
      start_read();
    else
      asio::dispatch(strand_, [self = shared_from_this()] { self->start_read(); });
  }

  // The owner is gone: the socket closes, which ends a pending read.
  void abandon() {
    {
      std::lock_guard lock(mutex_);
      watcher_ = nullptr;
    }
    asio::post(strand_, [self = shared_from_this()] { self->close_socket(); });
  }

 protected:
  // How the read of one frame ended; `closed` for the end after the close handshake.
  struct Arrival {
    boost::system::error_code error;
    WsEventKind kind = WsEventKind::Text;
    bool closed = false;
  };

  virtual void read_into_buffer() = 0;  // on the strand; calls arrived() when done
  virtual std::string_view frame_view() const = 0;

  // On the strand, from the read's completion.
  void arrived(Arrival arrival) {
    std::lock_guard lock(mutex_);
    reading_ = false;
    arrived_ = arrival;
    if (watcher_ != nullptr) watcher_->notify();
  }

  // On the strand, inside a read. The owner sees every control frame, since each one shows
  // that the server is alive.
  void control_arrived(WsEventKind kind, std::string_view payload, std::uint16_t close_code) {
    std::lock_guard lock(mutex_);
    controls_.push_back(Control{kind, std::string(payload), close_code});
    if (watcher_ != nullptr) watcher_->notify();
  }

 private:
  struct Control {
    WsEventKind kind;
    std::string payload;
    std::uint16_t close_code;
  };

  void start_read() { read_into_buffer(); }

  async::Strand strand_;
  std::mutex mutex_;
  async::Waker* watcher_ = nullptr;
  bool reading_ = false;
  std::optional<Arrival> arrived_;
  std::deque<Control> controls_;
  std::string control_payload_;  // the payload of the control event handed out last
  bool ended_ = false;
  std::optional<Error> end_error_;
};

namespace {

using PlainLayer = beast::tcp_stream;
using TlsLayer = ssl::stream<beast::tcp_stream>;

template <class Layer>
class Connection final : public WebSocket::Impl {
  static constexpr bool kTls = std::is_same_v<Layer, TlsLayer>;

 public:
  Connection(async::Strand strand, std::unique_ptr<ssl::context> tls)
      : Impl(strand), tls_(std::move(tls)), ws_(make_stream(strand, tls_.get())), turn_(strand, 1) {
    turn_.try_send(error_code());
  }

  asio::awaitable<Result<void>> open(WsUrl url, WsSettings settings) override {
    auto self = shared_from_this();
    auto resolved = std::make_shared<ResolveAnswer>(strand(), 1);
    TimeLimit deadline(strand(), settings.handshake_limit, [this, resolved] {
      resolved->try_send(asio::error::timed_out, tcp::resolver::results_type());
      close_socket();
    });
    auto [resolve_ec, endpoints] = co_await resolve(url, resolved);
    if (resolve_ec)
      co_return fail(deadline.failure(resolve_ec).context("resolving the host failed"));
    auto [connect_ec, endpoint] =
        co_await beast::get_lowest_layer(ws_).async_connect(endpoints, no_throw);
    if (connect_ec) co_return fail(deadline.failure(connect_ec).context("TCP connect failed"));
    // Feeds write their subscriptions back to back; with Nagle each small frame after the
    // first waits for the server's delayed ACK, about 40 ms apiece.
    error_code no_delay_ec;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), no_delay_ec);
    if (no_delay_ec)
      co_return fail(Error(no_delay_ec.message()).context("setting TCP_NODELAY failed"));
    if constexpr (kTls) {
      SSL* ssl = ws_.next_layer().native_handle();
      if (auto expected = expect_peer(ssl, url.host); !expected) co_return expected;
      auto [tls_ec] = co_await ws_.next_layer().async_handshake(ssl::stream_base::client, no_throw);
      if (tls_ec) co_return fail(tls_failure(ssl, deadline, tls_ec));
    }
    websocket::response_type response;
    auto [upgrade_ec] =
        co_await ws_.async_handshake(response, url.host_header(), url.target, no_throw);
    if (upgrade_ec) co_return fail(upgrade_failure(response, deadline, upgrade_ec));
    write_limit_ = settings.write_limit;
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      on_control_frame(kind, std::string_view(payload.data(), payload.size()));
    });
    co_return Result<void>();
  }

  asio::awaitable<Result<void>> write_text(std::string text) override {
    co_return co_await in_turn(send_text(text));
  }

  asio::awaitable<Result<void>> write_ping() override { co_return co_await in_turn(send_ping()); }

  // Starts the read of the next frame into the buffer, after dropping the frame the owner
  // was given last.
  void read_into_buffer() override {
    buffer_.consume(buffer_.size());
    ws_.async_read(buffer_, [self = shared_from_this(), this](error_code ec, std::size_t) {
      arrived(Arrival{ec, ws_.got_text() ? WsEventKind::Text : WsEventKind::Binary,
                      ec == websocket::error::closed});
    });
  }

  std::string_view frame_view() const override {
    auto data = buffer_.cdata();
    return std::string_view(static_cast<const char*>(data.data()), data.size());
  }

  void close_socket() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  // Beast allows one write at a time, a ping included; later writers wait for their turn
  // before theirs starts. A write that cannot finish within the limit closes the socket.
  asio::awaitable<Result<void>> in_turn(asio::awaitable<error_code> write) {
    auto self = shared_from_this();
    co_await turn_.async_receive(no_throw);
    TimeLimit deadline(strand(), write_limit_, [this] { close_socket(); });
    const error_code ec = co_await std::move(write);
    turn_.try_send(error_code());
    if (ec) co_return fail(deadline.failure(ec).context("websocket write failed"));
    co_return Result<void>();
  }

  asio::awaitable<error_code> send_text(const std::string& text) {
    ws_.text(true);
    auto [ec, written] = co_await ws_.async_write(asio::buffer(text), no_throw);
    co_return ec;
  }

  asio::awaitable<error_code> send_ping() {
    auto [ec] = co_await ws_.async_ping(websocket::ping_data(), no_throw);
    co_return ec;
  }

  using ResolveAnswer = asio::experimental::channel<void(error_code, tcp::resolver::results_type)>;

  // A name look-up cannot be interrupted, so the resolver runs on by itself and hands its
  // answer over; when the deadline answers first, the late answer is dropped.
  auto resolve(const WsUrl& url, const std::shared_ptr<ResolveAnswer>& answer) {
    auto resolver = std::make_shared<tcp::resolver>(strand());
    resolver->async_resolve(url.host, std::to_string(url.port), tcp::resolver::numeric_service,
                            [resolver, answer](error_code ec, tcp::resolver::results_type results) {
                              answer->try_send(ec, std::move(results));
                            });
    return answer->async_receive(no_throw);
  }

  static websocket::stream<Layer> make_stream(const async::Strand& strand, ssl::context* tls) {
    if constexpr (kTls)
      return websocket::stream<Layer>(strand, *tls);
    else
      return websocket::stream<Layer>(strand);
  }

  // Runs inside a read, on the strand. Beast answers pings itself.
  void on_control_frame(websocket::frame_type kind, std::string_view payload) {
    switch (kind) {
      case websocket::frame_type::ping:
        control_arrived(WsEventKind::Ping, payload, 0);
        break;
      case websocket::frame_type::pong:
        control_arrived(WsEventKind::Pong, payload, 0);
        break;
      case websocket::frame_type::close:
        control_arrived(WsEventKind::Close, payload, ws_.reason().code);
        break;
    }
  }

  std::unique_ptr<ssl::context> tls_;  // before ws_, which refers to it
  websocket::stream<Layer> ws_;
  beast::flat_buffer buffer_;
  asio::experimental::channel<void(error_code)> turn_;
  std::chrono::milliseconds write_limit_{};
};

std::shared_ptr<WebSocket::Impl> make_connection(const asio::any_io_executor& executor,
                                                 std::unique_ptr<ssl::context> tls) {
  // On the caller's strand when it has one, so that a frame reaches its owner on the thread
  // that read it; on a strand of its own otherwise.
  const async::Strand strand = async::strand_on(executor);
  if (tls) return std::make_shared<Connection<TlsLayer>>(strand, std::move(tls));
  return std::make_shared<Connection<PlainLayer>>(strand, nullptr);
}

}  // namespace

asio::awaitable<Result<WebSocket>> WebSocket::connect(asio::any_io_executor executor,
                                                      std::string url_text, WsSettings settings) {
  auto url = parse_ws_url(url_text);
  if (!url) co_return fail(std::move(url.error()));
  std::string outer = fmt::format("websocket connect to {} failed", authority(*url));
  std::unique_ptr<ssl::context> tls;
  if (url->tls) {
    auto context = make_tls_context();
    if (!context) co_return fail(std::move(context.error()).context(outer));
    tls = std::move(*context);
  }
  auto impl = make_connection(executor, std::move(tls));
  auto opened =
      co_await asio::co_spawn(impl->strand(), impl->open(*url, settings), uncancellable());
  if (!opened) co_return fail(std::move(opened.error()).context(outer));
  co_return WebSocket(std::move(impl));
}

WebSocket::WebSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::WebSocket(WebSocket&&) noexcept = default;

WebSocket& WebSocket::operator=(WebSocket&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->abandon();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

WebSocket::~WebSocket() {
  if (impl_) impl_->abandon();
}

asio::awaitable<Result<std::optional<WsEvent>>> WebSocket::next_event(
    std::chrono::steady_clock::duration limit) {
  if (auto ready = try_next_event(); !ready || *ready) co_return ready;
  async::Deadline until(async::mono_now() + std::chrono::duration_cast<async::Duration>(limit));
  async::Selector selector(co_await asio::this_coro::executor);
  auto served = co_await selector.select(*this, until);
  if (served.index() == 1) co_return std::nullopt;
  Result<WsEvent>& frame = std::get<0>(served);
  if (!frame) co_return fail(std::move(frame.error()));
  co_return std::optional<WsEvent>(*frame);
}

Result<std::optional<WsEvent>> WebSocket::try_next_event() {
  return impl_->take();
}

std::optional<Result<WsEvent>> WebSocket::select_take() {
  Result<std::optional<WsEvent>> taken = try_next_event();
  if (!taken) return Result<WsEvent>(fail(std::move(taken.error())));
  if (!*taken) return std::nullopt;
  return Result<WsEvent>(**taken);
}

void WebSocket::select_watch(async::Waker& waker) {
  impl_->watch(&waker);
}

void WebSocket::select_unwatch(async::Waker&) {
  impl_->watch(nullptr);
}

asio::awaitable<Result<void>> WebSocket::write_text(std::string text) {
  auto impl = impl_;
  co_return co_await asio::co_spawn(impl->strand(), impl->write_text(std::move(text)),
                                    uncancellable());
}

asio::awaitable<Result<void>> WebSocket::write_ping() {
  auto impl = impl_;
  co_return co_await asio::co_spawn(impl->strand(), impl->write_ping(), uncancellable());
}

}  // namespace kelvaro::platform::websocket
