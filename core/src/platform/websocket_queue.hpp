#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/waker.hpp"
#include "platform/websocket.hpp"

namespace kelvaro::platform {

// The frames a websocket connection has read, waiting for its owner. The reader runs on the
// connection's strand and the owner on any executor, so the queue keeps its own lock; its
// wake-ups are data-free doorbells, so a wait that is cancelled never loses a frame.
// The queue holds a few frames only: when it is full the reader stops reading, and the
// socket's flow control holds the server back.
class WsFrameQueue final {
 public:
  WsFrameQueue(const boost::asio::any_io_executor& executor, std::size_t capacity);

  // Reader side.
  void push(WsEventKind kind, std::string_view payload, std::uint16_t close_code = 0);
  // No frames will follow: after a Close frame (no error) or a failed read.
  void finish(std::optional<Error> error);
  // Waits until there is room for another frame; false once the owner is gone.
  boost::asio::awaitable<bool> wait_room();

  // Owner side.
  Result<std::optional<WsEvent>> take();
  boost::asio::awaitable<void> wait_ready();
  // While set, the waker is also notified of every frame and of the end.
  void watch(Waker* waker);
  void abandon();

 private:
  using Doorbell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  struct Entry {
    WsEventKind kind;
    std::string payload;
    std::uint16_t close_code;
  };

  static void ring(Doorbell& bell) { bell.try_send(boost::system::error_code()); }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::deque<Entry> entries_;
  std::vector<std::string> spare_;  // payload buffers kept for reuse
  std::string current_;             // the payload of the event handed out last
  bool finished_ = false;
  std::optional<Error> end_error_;
  bool abandoned_ = false;
  Waker* watcher_ = nullptr;
  Doorbell ready_bell_;
  Doorbell room_bell_;
};

}  // namespace kelvaro::platform
