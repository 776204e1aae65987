/*
 * Passes frames from the connection's reader to its owner through a deque guarded by a mutex. The
 * reader awaits wait_room, pushes, and closes with finish; the owner calls take and, when that
 * gives nothing, awaits wait_ready. Bells carry no state, so a woken waiter looks at the shared
 * fields again under the lock.
 */
#include "platform/websocket_queue.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace kelvaro::platform {

namespace asio = boost::asio;

WsFrameQueue::WsFrameQueue(const asio::any_io_executor& executor, std::size_t capacity)
    : capacity_(capacity), ready_bell_(executor, 1), room_bell_(executor, 1) {}

// Does not check capacity_, so the caller must first get true from wait_room.
void WsFrameQueue::push(WsEventKind kind, std::string_view payload, std::uint16_t close_code) {
  {
    std::lock_guard lock(mutex_);
    std::string buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    }
    buffer.assign(payload);
    entries_.push_back(Entry{kind, std::move(buffer), close_code});
    if (watcher_ != nullptr) watcher_->notify();
  }
  // Rung outside the lock: the bell may resume the owner at once, and the owner takes it.
  ring(ready_bell_);
}

void WsFrameQueue::finish(std::optional<Error> error) {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    end_error_ = std::move(error);
    if (watcher_ != nullptr) watcher_->notify();
  }
  ring(ready_bell_);
}

asio::awaitable<bool> WsFrameQueue::wait_room() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (abandoned_) co_return false;
      if (entries_.size() < capacity_) co_return true;
    }
    auto [ec] = co_await room_bell_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
  }
}

Result<std::optional<WsEvent>> WsFrameQueue::take() {
  bool was_full = false;
  WsEvent event;
  {
    std::lock_guard lock(mutex_);
    // Queued frames come out before the end is reported; later calls report the same end again.
    if (entries_.empty()) {
      if (!finished_) return std::nullopt;
      return fail(end_error_.value_or(Error("websocket connection closed")));
    }
    was_full = entries_.size() >= capacity_;
    Entry& entry = entries_.front();
    // The view handed out last points into current_, so its buffer is retired only when another
    // frame replaces it.
    if (spare_.size() < capacity_) spare_.push_back(std::move(current_));
    current_ = std::move(entry.payload);
    event = WsEvent{entry.kind, current_, entry.close_code};
    entries_.pop_front();
  }
  // The reader waits only at capacity: with 4, going from 4 to 3 rings, from 3 to 2 does not.
  if (was_full) ring(room_bell_);
  return event;
}

asio::awaitable<void> WsFrameQueue::wait_ready() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!entries_.empty() || finished_) co_return;
    }
    // A bell left over from a frame already taken only costs one more look.
    auto [ec] = co_await ready_bell_.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

// Since push and finish notify under this lock, the old waker is no longer in use once this
// returns.
void WsFrameQueue::watch(Waker* waker) {
  std::lock_guard lock(mutex_);
  watcher_ = waker;
}

void WsFrameQueue::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  ring(room_bell_);
}

}  // namespace kelvaro::platform
