#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/waker.hpp"
#include "platform/error.hpp"

namespace kelvaro::platform::websocket {

enum class WsEventKind { Text, Binary, Ping, Pong, Close };

// One frame from the server. The payload is a view into the connection's buffer: it stays
// valid until the owner takes or waits for the next event of the same connection.
struct WsEvent {
  WsEventKind kind = WsEventKind::Text;
  // The message for Text and Binary, the control payload for Ping and Pong, the reason for
  // Close.
  std::string_view payload;
  std::uint16_t close_code = 0;  // Close only; 0 when the server gave no code
};

struct WsSettings {
  // Resolving, TCP, TLS and the upgrade together; an attempt that takes longer fails.
  std::chrono::milliseconds handshake_limit = std::chrono::seconds(15);
  // A write that cannot finish in this time (the server stopped reading) fails and ends the
  // connection, so a writer never waits forever.
  std::chrono::milliseconds write_limit = std::chrono::seconds(15);
};

// A websocket client connection over TCP (ws://) or TLS (wss://). TLS checks the server's
// certificate against the trusted roots (trusted_roots.hpp) and its host name, and sends the
// host name as SNI.
//
// The owner takes the frames one at a time and may write while it waits for one. Its waits
// read: a read starts when the owner waits and no frame is there, and answers the server's
// pings while it runs. A wait that times out or is cancelled leaves the read pending, so it
// loses nothing and the next wait sees the next frame. A Close event is the last one; after
// it, or once reading failed, a take reports "websocket connection closed" or the read's
// error.
//
// The socket work runs on the strand of the executor given to connect, or on a strand of
// its own when that executor is not a strand: an owner that runs on the connection's strand
// gets each frame on the thread that read it. The members may be called from any executor;
// one owner takes the frames. Dropping the connection closes its socket. A moved-from
// connection may only be assigned or dropped.
class WebSocket final {
 public:
  // Connects to a ws:// or wss:// address and completes the websocket upgrade.
  static boost::asio::awaitable<Result<WebSocket>> connect(boost::asio::any_io_executor executor,
                                                           std::string url,
                                                           WsSettings settings = {});

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // The next frame, or nothing when none arrived within the limit. An error when reading
  // failed or the connection has ended.
  boost::asio::awaitable<Result<std::optional<WsEvent>>> next_event(
      std::chrono::steady_clock::duration limit);

  // Takes a frame that has already arrived, without waiting: nothing when none is there.
  Result<std::optional<WsEvent>> try_next_event();

  // Select's side, for an owner that waits on the frames among other sources: ready with a
  // frame, or with the error of the end, as try_next_event gives them.
  using Ready = Result<WsEvent>;
  std::optional<Result<WsEvent>> select_take();
  void select_watch(async::Waker& waker);
  void select_unwatch(async::Waker& waker);

  // Writes one text frame and waits until it is sent.
  boost::asio::awaitable<Result<void>> write_text(std::string text);
  // Writes a Ping frame with no payload and waits until it is sent. A server answers it with
  // a Pong, which arrives as a Pong event (RFC 6455).
  boost::asio::awaitable<Result<void>> write_ping();

  class Impl;

 private:
  explicit WebSocket(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace kelvaro::platform::websocket
