#include "feeds/feed_connection.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "feeds/backoff.hpp"
#include "feeds/closed_by_feed.hpp"
#include "feeds/quote_event.hpp"
#include "feeds/subscriptions.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/serve_loop.hpp"
#include "platform/async/timer.hpp"
#include "platform/error.hpp"
#include "platform/log/log.hpp"
#include "platform/websocket/websocket.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using model::ConnState;
using platform::Result;
using platform::async::Flow;
using platform::websocket::WebSocket;
using platform::websocket::WsEvent;
using platform::websocket::WsEventKind;

constexpr std::string_view log_target = "kelvaro_core::feeds";
constexpr const char* channel_closed = "channel closed";

// Made by a function, not braced in place: g++ 12 destroys a braced temporary inside a
// co_await expression twice.
ConnectionReport report_of(std::uint64_t connection, std::optional<ConnState> state) {
  return ConnectionReport{connection, state};
}

// The read source of a streaming connection: the next frame, or the silence limit when none
// came within it of the last one. The limit runs from the last frame taken (from the first
// wait on a new connection), whatever else the connection serves meanwhile: the feed's own
// pings show nothing of the exchange, their answers do. While a handler runs the socket goes
// on reading, so a frame that came meanwhile is taken before the limit is looked at.
class FrameSource final {
 public:
  // A frame or the error that ended reading; no frame at all when the limit passed first.
  struct Ready {
    Result<std::optional<WsEvent>> frame;
  };

  FrameSource(WebSocket& socket, platform::async::Duration silence_limit)
      : socket_(socket), silence_limit_(silence_limit) {}

  std::optional<Ready> select_take() {
    if (std::optional<Result<WsEvent>> frame = socket_.select_take()) {
      silence_until_.reset();
      if (!*frame) return Ready{platform::fail(std::move(frame->error()))};
      return Ready{std::optional<WsEvent>(**frame)};
    }
    if (silence_until_ && platform::async::mono_now() >= *silence_until_)
      return Ready{std::optional<WsEvent>()};
    return std::nullopt;
  }
  void select_watch(platform::async::Waker& waker) {
    socket_.select_watch(waker);
    if (!silence_until_) silence_until_ = platform::async::mono_now() + silence_limit_;
    waker.wake_at(*silence_until_);
  }
  void select_unwatch(platform::async::Waker& waker) { socket_.select_unwatch(waker); }

 private:
  WebSocket& socket_;
  platform::async::Duration silence_limit_;
  // Set from the first wait after a frame until the next frame.
  std::optional<platform::async::Instant> silence_until_;
};

// The ping timer ticked.
struct PingTick {
  platform::async::Instant due;
};

// The ping timer, started once the connection is subscribed. Ticks that fell due while a
// handler waited (for room in the engine's queue, say) are skipped, not sent back to back:
// Binance cuts a connection that sends more than 5 messages a second.
class PingSource final {
 public:
  using Ready = PingTick;

  void start(platform::async::Duration period) {
    timer_.emplace(period, platform::async::MissedTick::Skip, platform::async::mono_now() + period);
  }

  std::optional<PingTick> select_take() { return timer_ ? timer_->select_take() : std::nullopt; }
  void select_watch(platform::async::Waker& waker) {
    if (timer_) timer_->select_watch(waker);
  }
  void select_unwatch(platform::async::Waker& waker) {
    if (timer_) timer_->select_unwatch(waker);
  }

 private:
  std::optional<platform::async::TypedInterval<PingTick>> timer_;
};

// Connects on its own, so that the connection need not wait for a handshake it no longer
// wants. The socket goes to `socket`, or is dropped, and so closed, when nobody waits for it.
asio::awaitable<void> connect_into(asio::any_io_executor executor, std::string url,
                                   platform::websocket::WsSettings limits,
                                   platform::async::Sender<Result<WebSocket>> socket) {
  Result<WebSocket> connected = co_await WebSocket::connect(executor, std::move(url), limits);
  static_cast<void>(socket.try_send(std::move(connected)));
}

// One websocket connection with its subscriptions. Every way it ends comes back through
// run(): without error, or with the error that ended it.
class Connection final {
 public:
  Connection(ConnectionSetup& feed, WebSocket socket)
      : feed_(feed), socket_(std::move(socket)), frames_(socket_, feed_.settings.silence_limit) {}

  asio::awaitable<Result<void>> run() {
    const model::FeedSymbols symbols = feed_.symbols.current_and_mark_seen();
    if (auto subscribed = co_await subscribe_new(symbols); !subscribed) co_return subscribed;
    // The feed passes the state on; a queue without reader is noticed here all the same.
    if (const bool sent = co_await feed_.reports.send(report_of(feed_.id, ConnState::Connected));
        !sent || feed_.events.is_closed())
      co_return platform::fail(channel_closed);
    ping_.start(feed_.settings.ping_period());
    platform::async::Selector selector(co_await asio::this_coro::executor);
    co_return co_await platform::async::serve_until_ended(
        selector, *this, platform::async::Turns::BackToBack, frames_, ping_, feed_.symbols);
  }

  // A frame, the error that ended reading, or silence. Ended: the exchange closed the stream.
  asio::awaitable<Result<Flow>> serve(FrameSource::Ready& ready) {
    Result<std::optional<WsEvent>>& frame = ready.frame;
    if (!frame) co_return platform::fail(std::move(frame.error()));
    if (!*frame) co_return platform::fail(silence_error(feed_.settings.silence_limit));
    const WsEvent& event = **frame;
    switch (event.kind) {
      case WsEventKind::Text:
        co_return co_await deliver(feed_.protocol->parse_text(event.payload));
      case WsEventKind::Binary:
        co_return co_await deliver(feed_.protocol->parse_binary(event.payload));
      case WsEventKind::Close:
        co_return Flow::Ended;
      case WsEventKind::Ping:
      case WsEventKind::Pong:
        break;
    }
    co_return Flow::Continue;
  }

  // The exchange's ping text, or a websocket Ping frame for an exchange without one.
  asio::awaitable<Result<Flow>> serve(PingTick) {
    Result<void> written;
    if (std::optional<std::string> text = feed_.protocol->ping_text())
      written = co_await socket_.write_text(std::move(*text));
    else
      written = co_await socket_.write_ping();
    if (!written) co_return platform::fail(std::move(written.error()));
    co_return Flow::Continue;
  }

  // A change of the list, or false: its writer is gone, the feed has closed the connection.
  asio::awaitable<Result<Flow>> serve(bool symbols_changed) {
    if (!symbols_changed) co_return Flow::Ended;
    const model::FeedSymbols symbols = feed_.symbols.current_and_mark_seen();
    forget_unwatched(*feed_.protocol, subscriptions_, symbols);
    if (auto subscribed = co_await subscribe_new(symbols); !subscribed)
      co_return platform::fail(std::move(subscribed.error()));
    co_return Flow::Continue;
  }

 private:
  model::Venue venue() const { return feed_.protocol->venue(); }

  // A quote of a key that is not subscribed here, or no longer wanted, leaves no trace. A
  // quote waits for the engine's next look; a status wakes it.
  asio::awaitable<Result<Flow>> deliver(std::optional<TopOfBook> top) {
    if (!top) co_return Flow::Continue;
    const auto subscribed = subscriptions_.wanted.find(top->key);
    if (subscribed == subscriptions_.wanted.end()) co_return Flow::Continue;
    if (const bool sent = co_await feed_.events.send(
            quote_event(*top, venue(), subscribed->second, platform::async::mono_now()),
            platform::async::Notice::NextLook);
        !sent)
      co_return platform::fail(channel_closed);
    co_return Flow::Continue;
  }

  asio::awaitable<Result<void>> subscribe_new(const model::FeedSymbols& symbols) {
    for (std::string& text : diff_subscriptions(*feed_.protocol, subscriptions_, symbols)) {
      if (auto written = co_await socket_.write_text(std::move(text)); !written) co_return written;
    }
    co_return Result<void>();
  }

  ConnectionSetup& feed_;
  WebSocket socket_;
  FrameSource frames_;
  Subscriptions subscriptions_;
  PingSource ping_;
};

class ConnectionLoop final {
 public:
  explicit ConnectionLoop(ConnectionSetup setup) : feed_(std::move(setup)) {}

  // The feed hears of the end, so that it can end once every connection has.
  asio::awaitable<void> run() {
    co_await connect_while_watched();
    co_await report(std::nullopt);
  }

 private:
  asio::awaitable<void> connect_while_watched() {
    for (;;) {
      if (const bool watching = co_await wait_for_symbols(); !watching) co_return;
      co_await report(ConnState::Connecting);
      const platform::async::Instant attempt_start = platform::async::mono_now();
      const Result<void> ended = co_await connect_and_stream();
      // Closed by the feed: none of its symbols is watched any more.
      if (feed_.symbols.is_closed()) co_return;
      log_end(ended);
      if (feed_.events.is_closed()) co_return;
      co_await report(ConnState::Reconnecting);
      feed_.protocol->reset_state();
      co_await back_off(feed_.backoff->wait_after(attempt_start, platform::async::mono_now()));
    }
  }

  // Cut short when the feed closes the connection, which wait_for_symbols then sees.
  asio::awaitable<void> back_off(platform::async::Duration wait) {
    platform::async::Deadline waited(platform::async::mono_now() + wait);
    ClosedByFeed closed(feed_.symbols);
    platform::async::Selector selector(co_await asio::this_coro::executor);
    static_cast<void>(co_await selector.select(waited, closed));
  }

  // False once the feed has closed the connection.
  asio::awaitable<bool> wait_for_symbols() {
    for (;;) {
      if (feed_.symbols.is_closed()) co_return false;
      if (!feed_.symbols.current_and_mark_seen().empty()) co_return true;
      if (const bool changed = co_await feed_.symbols.changed(); !changed) co_return false;
    }
  }

  // A closed queue is noticed where it matters: while connected, and after the connection.
  asio::awaitable<void> report(std::optional<ConnState> state) {
    const bool sent = co_await feed_.reports.send(report_of(feed_.id, state));
    static_cast<void>(sent);
  }

  // Ends without error, and without a word to the exchange, when the feed closed the
  // connection during the handshake; the caller sees that it was closed.
  asio::awaitable<Result<void>> connect_and_stream() {
    std::optional<Result<WebSocket>> socket = co_await connect_unless_closed();
    if (!socket) co_return Result<void>();
    if (!*socket) co_return platform::fail(std::move(socket->error()));
    Connection connection(feed_, std::move(**socket));
    co_return co_await connection.run();
  }

  // The handshake's socket, or none when the feed closed the connection first. The handshake
  // then runs on by itself until it completes, and its socket is closed, or fails at its limit.
  asio::awaitable<std::optional<Result<WebSocket>>> connect_unless_closed() {
    platform::websocket::WsSettings limits;
    limits.handshake_limit = feed_.settings.handshake_limit;
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto [sender, receiver] = platform::async::bounded<Result<WebSocket>>(1);
    platform::async::spawn_detached(
        executor, connect_into(executor, feed_.protocol->feed_url(), limits, std::move(sender)));
    co_return co_await handshake_unless_closed(receiver, feed_.symbols);
  }

  // A feed of one connection keeps its plain texts.
  void log_end(const Result<void>& ended) const {
    const std::string_view name = model::venue_label(feed_.protocol->venue());
    const std::size_t count = *feed_.connection_count;
    if (count == 1) {
      if (ended)
        platform::log::log_warn(log_target, "{} closed the connection", name);
      else
        platform::log::log_warn(log_target, "{} feed error: {}", name, ended.error().full());
      return;
    }
    const std::size_t number = feed_.index + 1;
    if (ended)
      platform::log::log_warn(log_target, "{} closed connection {} of {}", name, number, count);
    else
      platform::log::log_warn(log_target, "{} feed error (connection {} of {}): {}", name, number,
                              count, ended.error().full());
  }

  ConnectionSetup feed_;
};

}  // namespace

// The connection's one coroutine waits on one thing at a time (its selector, a write, the
// back-off), so it needs no strand: each resumption comes from the one operation it waits on.
// The socket's reads and writes run on a strand of their own, and a frame's wake-up is
// deferred to the thread that read it.
asio::awaitable<void> run_feed_connection(ConnectionSetup setup) {
  ConnectionLoop loop(std::move(setup));
  co_await loop.run();
}

}  // namespace kelvaro::feeds
