/*
 * Runs a websocket server on one background thread, while tests on other threads steer it and wait
 * for what it saw. The accept loop copies the current plan for each connection and spawns a
 * session coroutine, which goes through TLS, the HTTP upgrade and the frame loop and publishes a
 * peer once the upgrade is done. Tests send through that peer, whose sink posts each frame to the
 * server's thread for the session to queue and write. Plan, counters and records are shared under
 * mutexes and announced through condition variables.
 */
#include "support/network/wss_fake.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <future>
#include <thread>

#include "support/network/test_ca.hpp"

namespace kelvaro::test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Errors come back as the first element of a tuple instead of being thrown. The coroutines here
// are spawned detached, so no caller would see an exception; each one checks its error code and
// returns.
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// One frame or action a test asked for, carried to the fake's thread.
struct Outgoing {
  // Drop writes no frame but still takes its turn in the queue, so frames sent before it go out
  // first.
  enum class Kind { Text, Binary, Ping, Pong, Close, Drop };
  Kind kind;
  std::string data;
  std::uint16_t close_code = 0;
};

// What the fake does with a connection, fixed when it is accepted.
struct HandshakePlan {
  // Stall never starts the TLS handshake, Refuse answers the upgrade with status, Hold delays the
  // answer, and Mute completes the upgrade but handles no frame.
  enum class Kind { Accept, Refuse, Stall, Mute, Hold };
  Kind kind = Kind::Accept;
  unsigned status = 0;
};

// Hides whether a connection runs over plain TCP or TLS, so the server and the sinks can hold both
// kinds through one pointer type. Its methods are called on the fake's thread.
class Session {
 public:
  virtual ~Session() = default;
  virtual void enqueue(Outgoing outgoing) = 0;
  virtual void stop_reading() = 0;
  virtual void release_upgrade() = 0;
  virtual void abort() = 0;
};

}  // namespace

// Holds the session weakly, so a peer that a test keeps does not keep the connection alive. A
// frame sent after the session has gone is dropped without an error.
struct WsFakePeer::Sink {
  asio::any_io_executor executor;
  std::weak_ptr<Session> session;

  void send(Outgoing outgoing) {
    asio::post(executor, [session = session, outgoing = std::move(outgoing)]() mutable {
      if (auto live = session.lock()) live->enqueue(std::move(outgoing));
    });
  }
};

// Everything that lives on the fake's thread, and the records tests wait on.
struct WssFake::Server {
  explicit Server(WssFakeSettings given) : settings(std::move(given)) {
    if (settings.tls) {
      // Loading can throw on bad PEM, so it comes before the thread starts; a running thread would
      // have to be joined first.
      const ServerIdentity identity = server_identity(settings.untrusted_certificate);
      tls.use_certificate_chain(asio::buffer(identity.cert_pem));
      tls.use_private_key(asio::buffer(identity.key_pem), ssl::context::pem);
    }
    thread = std::thread([this] { io.run(); });
  }

  ~Server() {
    // Pending coroutines would keep run() going even without the work guard, so stop() makes it
    // return after the current handler. The join must come before the members are destroyed,
    // because the thread uses them.
    work.reset();
    io.stop();
    thread.join();
  }

  // Runs a step on the fake's thread and waits for it; its exception comes back here.
  template <class Step>
  void run_here(Step step) {
    // The posted handler refers to this local task, so the function must wait for it before
    // returning. Called on the fake's own thread, it would wait for itself forever.
    std::packaged_task<void()> task(std::move(step));
    auto done = task.get_future();
    asio::post(io, [&task] { task(); });
    done.get();
  }

  void listen(std::uint16_t port);
  void shut_down();
  asio::awaitable<void> accept_loop(std::shared_ptr<tcp::acceptor> acceptor);
  template <class Layer>
  void serve(tcp::socket socket, HandshakePlan plan);

  // Counts the connection and copies the plan under one lock. A test that has seen the count rise
  // can therefore change the plan without affecting that connection.
  HandshakePlan take_plan() {
    std::lock_guard lock(mutex);
    ++connections;
    changed.notify_all();
    return plan;
  }

  // Peers are not removed when they close or when the server stops, so an index given to
  // wait_peer() keeps its meaning across restarts.
  void publish(std::shared_ptr<WsFakePeer> peer) {
    std::lock_guard lock(mutex);
    peers.push_back(std::move(peer));
    changed.notify_all();
  }

  void handle_text(WsFakePeer& peer, const std::string& text) {
    // The handler is copied out and runs without the mutex, so it may itself call on_text() or
    // connection_count(), which lock it.
    TextHandler handler;
    {
      std::lock_guard lock(mutex);
      handler = text_handler;
    }
    if (handler) handler(peer, text);
  }

  const WssFakeSettings settings;
  ssl::context tls{ssl::context::tls_server};  // before io: sessions on io refer to it
  asio::io_context io;
  // Keeps io.run() from returning while nothing is pending, as between stop() and start().
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  std::thread thread;

  // The fake's thread only.
  std::shared_ptr<tcp::acceptor> acceptor;
  std::vector<std::weak_ptr<Session>> sessions;

  // Shared with the tests.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  HandshakePlan plan;
  TextHandler text_handler;
  std::size_t connections = 0;
  std::vector<std::shared_ptr<WsFakePeer>> peers;
};

namespace {

using PlainLayer = beast::tcp_stream;
using TlsLayer = ssl::stream<beast::tcp_stream>;

// One connection, from accept to end. run() and write_all() each hold a shared pointer to the
// session, so it lives until both are done. Writing has its own coroutine because a read may wait
// for the client indefinitely, and there is at most one writer at a time because a websocket
// stream allows only one write in progress.
template <class Layer>
class LayerSession final : public Session,
                           public std::enable_shared_from_this<LayerSession<Layer>> {
  static constexpr bool kTls = std::is_same_v<Layer, TlsLayer>;

 public:
  LayerSession(WssFake::Server& server, tcp::socket socket)
      : server_(server),
        ws_(make_stream(std::move(socket), server.tls)),
        held_(ws_.get_executor()),
        upgrade_held_(ws_.get_executor()) {
    // A wait on a timer with no expiry set would end at once. With the maximum, it lasts until
    // cancel() or a new expiry ends it.
    held_.expires_at(asio::steady_timer::time_point::max());
    upgrade_held_.expires_at(asio::steady_timer::time_point::max());
  }

  // A failure before the upgrade completes returns without publishing a peer, so such a connection
  // shows in connection_count() but not in wait_peer().
  asio::awaitable<void> run(HandshakePlan plan) {
    auto self = this->shared_from_this();
    if (plan.kind == HandshakePlan::Kind::Stall) {
      co_await hold_silently();
      co_return;
    }
    std::string server_name;
    if constexpr (kTls) {
      auto [ec] = co_await ws_.next_layer().async_handshake(ssl::stream_base::server, no_throw);
      if (ec) co_return;
      // The name is null when the client sent no SNI. It belongs to the TLS session, so it is
      // copied.
      const char* name =
          SSL_get_servername(ws_.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
      if (name != nullptr) server_name = name;
    }
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // The request is read here rather than inside async_accept(), so that it can be refused or
    // held and its target recorded.
    auto [read_ec, read_size] =
        co_await http::async_read(ws_.next_layer(), buffer, request, no_throw);
    if (read_ec) co_return;
    if (plan.kind == HandshakePlan::Kind::Refuse) {
      co_await refuse(request, plan.status);
      co_return;
    }
    // The result is ignored because release and abort both end this wait. After an abort the
    // socket is closed, so the accept below fails and the session ends.
    if (plan.kind == HandshakePlan::Kind::Hold) co_await upgrade_held_.async_wait(no_throw);
    auto [accept_ec] = co_await ws_.async_accept(request, no_throw);
    if (accept_ec) co_return;
    auto sink = std::make_shared<WsFakePeer::Sink>(
        WsFakePeer::Sink{server_.io.get_executor(), std::weak_ptr<Session>(self)});
    peer_ = std::make_shared<WsFakePeer>(sink, std::string(request.target()), server_name);
    // The stream calls this while it reads frames, and answers pings itself. The raw pointer holds
    // because peer_ lives as long as the session that owns the stream.
    ws_.control_callback(
        [peer = peer_.get()](websocket::frame_type kind, beast::string_view payload) {
          if (kind == websocket::frame_type::pong) peer->record_pong(std::string(payload));
          if (kind == websocket::frame_type::ping) peer->record_ping(std::string(payload));
        });
    server_.publish(peer_);
    if (plan.kind == HandshakePlan::Kind::Mute)
      co_await hold_silently();
    else
      co_await read_frames();
    peer_->record_closed();
  }

  void enqueue(Outgoing outgoing) override {
    // A frame that arrives while a writer runs is picked up by its loop. The flag is set before
    // the spawn, so a second call made before the coroutine starts does not create a second
    // writer.
    outbox_.push_back(std::move(outgoing));
    if (writing_) return;
    writing_ = true;
    asio::co_spawn(
        ws_.get_executor(), [self = this->shared_from_this()] { return self->write_all(); },
        asio::detached);
  }

  void stop_reading() override { reading_stopped_ = true; }

  // Also releases an upgrade whose request is still on its way: its wait ends at once.
  void release_upgrade() override {
    // cancel() would end only a wait that has already begun, and a session still reading its
    // request would then be held for good. An expiry in the past also covers waits that start
    // later.
    upgrade_held_.expires_at(asio::steady_timer::time_point::min());
  }

  void abort() override {
    // Each place where the session can be suspended needs waking: the timers end the held waits,
    // and closing the socket fails pending reads and writes. The coroutines then finish by
    // themselves.
    held_.cancel();
    upgrade_held_.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  static websocket::stream<Layer> make_stream(tcp::socket socket, ssl::context& tls) {
    if constexpr (kTls)
      return websocket::stream<Layer>(beast::tcp_stream(std::move(socket)), tls);
    else
      return websocket::stream<Layer>(std::move(socket));
  }

  // Reads whatever the client sends and never answers, until the socket closes.
  asio::awaitable<void> hold_silently() {
    // Reads the TCP socket beneath TLS and websocket, so neither layer sees the bytes or replies
    // to them. Reading on also notices when the client disconnects.
    std::array<char, 4096> sink;
    for (;;) {
      auto [ec, size] = co_await beast::get_lowest_layer(ws_).socket().async_read_some(
          asio::buffer(sink), no_throw);
      if (ec) co_return;
    }
  }

  asio::awaitable<void> refuse(const http::request<http::string_body>& request, unsigned status) {
    http::response<http::string_body> response(static_cast<http::status>(status),
                                               request.version());
    response.set(http::field::connection, "close");
    response.body() = "upgrade refused by the test";
    // Sets Content-Length from the body, so it must follow the body. The reply bypasses the
    // websocket layer, which has not been accepted yet.
    response.prepare_payload();
    co_await http::async_write(ws_.next_layer(), response, no_throw);
    abort();
  }

  asio::awaitable<void> read_frames() {
    beast::flat_buffer buffer;
    for (;;) {
      // Checked between frames, so a read already pending still finishes and is recorded. After
      // that nothing watches the socket, and the session stays here until abort() cancels the
      // timer.
      if (reading_stopped_) {
        co_await held_.async_wait(no_throw);
        co_return;
      }
      auto [ec, size] = co_await ws_.async_read(buffer, no_throw);
      if (ec) co_return;
      // Binary frames are read and discarded. Text is recorded before the handler runs, so a
      // client that gets the handler's answer can rely on the text being in texts().
      if (ws_.got_text()) {
        std::string text = beast::buffers_to_string(buffer.cdata());
        peer_->record_text(text);
        server_.handle_text(*peer_, text);
      }
      // async_read() appends to the buffer. Without this, messages "a" and "b" would be recorded
      // as "a" and "ab".
      buffer.consume(buffer.size());
    }
  }

  asio::awaitable<void> write_all() {
    auto self = this->shared_from_this();
    while (!outbox_.empty()) {
      // Moved into the coroutine frame so that the bytes stay alive while the write is pending.
      Outgoing outgoing = std::move(outbox_.front());
      outbox_.pop_front();
      // Bound first: g++ 12 mishandles a co_await used directly as a condition.
      const bool written = co_await write_one(outgoing);
      // Once a write fails, the frames behind it are discarded. A Drop counts as written, and the
      // next frame then fails on the closed socket and clears the rest.
      if (!written) outbox_.clear();
    }
    // Nothing suspends between the last check of the queue and this line, so no enqueue() can slip
    // in and leave a frame without a writer.
    writing_ = false;
  }

  asio::awaitable<bool> write_one(const Outgoing& outgoing) {
    error_code ec;
    switch (outgoing.kind) {
      case Outgoing::Kind::Text:
      case Outgoing::Kind::Binary: {
        // The stream keeps this setting between messages, so it is set for each one.
        ws_.text(outgoing.kind == Outgoing::Kind::Text);
        std::tie(ec, std::ignore) = co_await ws_.async_write(asio::buffer(outgoing.data), no_throw);
        break;
      }
      case Outgoing::Kind::Ping:
      case Outgoing::Kind::Pong: {
        websocket::ping_data payload;
        // A control frame carries at most 125 bytes, which is also the capacity of ping_data.
        payload.assign(outgoing.data.data(), outgoing.data.size());
        if (outgoing.kind == Outgoing::Kind::Ping)
          std::tie(ec) = co_await ws_.async_ping(payload, no_throw);
        else
          std::tie(ec) = co_await ws_.async_pong(payload, no_throw);
        break;
      }
      case Outgoing::Kind::Close:
        // The code takes 2 of the 125 bytes of a control frame, which leaves 123 for the reason.
        std::tie(ec) = co_await ws_.async_close(
            websocket::close_reason(static_cast<websocket::close_code>(outgoing.close_code),
                                    outgoing.data),
            no_throw);
        break;
      case Outgoing::Kind::Drop:
        abort();
        break;
    }
    co_return !ec;
  }

  WssFake::Server& server_;
  websocket::stream<Layer> ws_;
  std::shared_ptr<WsFakePeer> peer_;
  std::deque<Outgoing> outbox_;
  bool writing_ = false;
  bool reading_stopped_ = false;
  asio::steady_timer held_;          // where a session that stopped reading waits for its end
  asio::steady_timer upgrade_held_;  // where a held upgrade waits for its release
};

}  // namespace

template <class Layer>
void WssFake::Server::serve(tcp::socket socket, HandshakePlan handshake) {
  auto session = std::make_shared<LayerSession<Layer>>(*this, std::move(socket));
  // The list holds weak pointers, since the coroutine owns its session. Dropping ended ones here
  // keeps it from growing with every connection.
  std::erase_if(sessions, [](const auto& weak) { return weak.expired(); });
  sessions.push_back(session);
  asio::co_spawn(
      io, [session, handshake] { return session->run(handshake); }, asio::detached);
}

// Closing the acceptor fails the pending accept and ends the loop. The shared pointer keeps that
// acceptor alive until then, even after shut_down() has reset the member.
asio::awaitable<void> WssFake::Server::accept_loop(std::shared_ptr<tcp::acceptor> listening) {
  for (;;) {
    auto [ec, socket] = co_await listening->async_accept(no_throw);
    if (ec) co_return;
    HandshakePlan handshake = take_plan();
    if (settings.tls)
      serve<TlsLayer>(std::move(socket), handshake);
    else
      serve<PlainLayer>(std::move(socket), handshake);
  }
}

void WssFake::Server::listen(std::uint16_t port) {
  // make_address() takes numeric addresses only and throws on a name such as "localhost";
  // run_here() passes the exception to the test.
  tcp::endpoint endpoint(asio::ip::make_address(settings.address), port);
  // Reusing the address lets start() bind the old port again while earlier connections are still
  // in TIME_WAIT.
  acceptor = std::make_shared<tcp::acceptor>(io, endpoint, /*reuse_addr=*/true);
  asio::co_spawn(io, accept_loop(acceptor), asio::detached);
}

// Also works before the first listen(), when there is no acceptor. Sessions finish after this step
// returns, so a test that needs a peer's end recorded must use wait_closed() after stop().
void WssFake::Server::shut_down() {
  if (acceptor) acceptor->close();
  acceptor.reset();
  for (auto& weak : sessions)
    if (auto session = weak.lock()) session->abort();
  sessions.clear();
}

WsFakePeer::WsFakePeer(std::shared_ptr<Sink> sink, std::string target, std::string server_name)
    : sink_(std::move(sink)), target_(std::move(target)), server_name_(std::move(server_name)) {}

void WsFakePeer::send_text(std::string text) {
  sink_->send({Outgoing::Kind::Text, std::move(text)});
}

void WsFakePeer::send_binary(std::string bytes) {
  sink_->send({Outgoing::Kind::Binary, std::move(bytes)});
}

void WsFakePeer::send_ping(std::string payload) {
  sink_->send({Outgoing::Kind::Ping, std::move(payload)});
}

void WsFakePeer::send_pong(std::string payload) {
  sink_->send({Outgoing::Kind::Pong, std::move(payload)});
}

void WsFakePeer::close(std::uint16_t code, std::string reason) {
  sink_->send({Outgoing::Kind::Close, std::move(reason), code});
}

void WsFakePeer::stop_reading() {
  // Waits until it holds, so that a test knows which frame was the last one read.
  std::promise<void> applied;
  // The promise is fulfilled even if the session has gone, as the wait below would otherwise never
  // end.
  asio::post(sink_->executor, [session = sink_->session, &applied] {
    if (auto live = session.lock()) live->stop_reading();
    applied.set_value();
  });
  applied.get_future().wait();
}

void WsFakePeer::drop() {
  sink_->send({Outgoing::Kind::Drop, {}});
}

std::vector<std::string> WsFakePeer::texts() const {
  std::lock_guard lock(mutex_);
  return texts_;
}

// The list must be one of this peer's own, since mutex_ guards it. With two entries, n = 2 returns
// list[1], n = 3 waits for another, and n = 0 returns nothing at once.
std::optional<std::string> WsFakePeer::wait_nth(const std::vector<std::string>& list,
                                                std::size_t n) const {
  std::unique_lock lock(mutex_);
  if (n == 0 || !changed_.wait_for(lock, kFakeWait, [&] { return list.size() >= n; }))
    return std::nullopt;
  return list[n - 1];
}

std::optional<std::string> WsFakePeer::wait_text(std::size_t n) const {
  return wait_nth(texts_, n);
}

std::optional<std::string> WsFakePeer::wait_pong(std::size_t n) const {
  return wait_nth(pongs_, n);
}

bool WsFakePeer::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<std::string> WsFakePeer::wait_ping(std::size_t n) const {
  return wait_nth(pings_, n);
}

bool WsFakePeer::wait_closed() const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kFakeWait, [&] { return closed_; });
}

void WsFakePeer::record_text(std::string text) {
  std::lock_guard lock(mutex_);
  texts_.push_back(std::move(text));
  changed_.notify_all();
}

void WsFakePeer::record_pong(std::string payload) {
  std::lock_guard lock(mutex_);
  pongs_.push_back(std::move(payload));
  changed_.notify_all();
}

void WsFakePeer::record_ping(std::string payload) {
  std::lock_guard lock(mutex_);
  pings_.push_back(std::move(payload));
  changed_.notify_all();
}

void WsFakePeer::record_closed() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

WssFake::WssFake(WssFakeSettings settings)
    : server_(std::make_unique<Server>(settings)), path_(settings.path) {
  url_prefix_ = std::string(settings.tls ? "wss://" : "ws://") + settings.address + ":";
  start();
}

WssFake::~WssFake() {
  stop();
}

std::string WssFake::url() const {
  return url_prefix_ + std::to_string(port_) + path_;
}

void WssFake::accept_upgrades() {
  std::lock_guard lock(server_->mutex);
  server_->plan = HandshakePlan{};
}

void WssFake::refuse_upgrades(unsigned http_status) {
  std::lock_guard lock(server_->mutex);
  server_->plan = HandshakePlan{HandshakePlan::Kind::Refuse, http_status};
}

void WssFake::stall_handshakes() {
  std::lock_guard lock(server_->mutex);
  server_->plan = HandshakePlan{HandshakePlan::Kind::Stall, 0};
}

void WssFake::hold_upgrades() {
  std::lock_guard lock(server_->mutex);
  server_->plan = HandshakePlan{HandshakePlan::Kind::Hold, 0};
}

void WssFake::release_upgrades() {
  // The plan changes first. A connection that took Hold before the change is already in sessions
  // when the step below runs; in the reverse order, one accepted between the two would stay held.
  accept_upgrades();
  server_->run_here([this] {
    for (auto& weak : server_->sessions)
      if (auto session = weak.lock()) session->release_upgrade();
  });
}

void WssFake::answer_nothing() {
  std::lock_guard lock(server_->mutex);
  server_->plan = HandshakePlan{HandshakePlan::Kind::Mute, 0};
}

void WssFake::on_text(TextHandler handler) {
  std::lock_guard lock(server_->mutex);
  server_->text_handler = std::move(handler);
}

std::size_t WssFake::connection_count() const {
  std::lock_guard lock(server_->mutex);
  return server_->connections;
}

bool WssFake::wait_connections(std::size_t count) const {
  std::unique_lock lock(server_->mutex);
  return server_->changed.wait_for(lock, kFakeWait, [&] { return server_->connections >= count; });
}

std::shared_ptr<WsFakePeer> WssFake::wait_peer(std::size_t index) const {
  std::unique_lock lock(server_->mutex);
  // Peers are numbered by when their upgrade completed, which may differ from the order of
  // connecting. Index 1 needs two peers.
  if (!server_->changed.wait_for(lock, kFakeWait, [&] { return server_->peers.size() > index; }))
    return nullptr;
  return server_->peers[index];
}

void WssFake::stop() {
  server_->run_here([this] { server_->shut_down(); });
}

// port_ is 0 the first time, so the system picks a free port, which is stored and requested again
// on later starts. Shutting down first turns a start() on a running fake into a restart.
void WssFake::start() {
  server_->run_here([this] {
    server_->shut_down();
    server_->listen(port_);
    port_ = server_->acceptor->local_endpoint().port();
  });
}

}  // namespace kelvaro::test_support
