#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/async/ring_queue.hpp"
#include "platform/async/select.hpp"

namespace kelvaro::platform::async {

enum class SendError { Full, Closed };
enum class RecvError { Empty, Closed };

// How soon a receiver hears of a value.
enum class Notice {
  Now,       // the receiver wakes for it
  NextLook,  // a receiver that looks on a beat of its own takes it then (see Receiver)
};

// The reason text that senders put into their log lines.
std::string_view describe(SendError error);

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity);

namespace detail {

// A sender waiting for room. The receiver moves the value in for it when room appears, so
// waiting senders are served in order and no wake-up can be lost between them.
template <class T>
struct SendWaiter {
  enum class Outcome { Waiting, Accepted, Closed };

  T* value;
  Waker* waker;
  Outcome outcome = Outcome::Waiting;
};

// Invariant: a sender waits only while the buffer is full, and stays listed until its value
// is accepted or the receiver is gone.
template <class T>
struct QueueState {
  explicit QueueState(std::size_t capacity) : capacity(capacity) {}

  bool has_room() const { return buffer.size() < capacity; }

  void wake_receiver() {
    if (receiver_waker) receiver_waker->notify();
  }
  // After a value went in. Half full, a receiver that looks on its own beat is woken anyway,
  // so that senders do not come to wait for room between its looks.
  void wake_receiver_for(Notice notice) {
    if (notice == Notice::Now || !looks_on_own_beat || buffer.size() * 2 >= capacity)
      wake_receiver();
  }

  // After the receiver took a value: the oldest waiting sender's value takes the free place.
  void admit_waiting_sender() {
    if (send_waiters.empty()) return;
    SendWaiter<T>* waiter = send_waiters.front();
    send_waiters.pop_front();
    buffer.push_back(std::move(*waiter->value));
    waiter->outcome = SendWaiter<T>::Outcome::Accepted;
    waiter->waker->notify();
  }

  std::mutex mutex;
  const std::size_t capacity;
  RingQueue<T> buffer;
  std::size_t senders = 1;
  bool receiver_alive = true;
  bool looks_on_own_beat = false;
  Waker* receiver_waker = nullptr;
  std::deque<SendWaiter<T>*> send_waiters;
};

}  // namespace detail

// The sending end of a bounded queue; copies share the queue, and the queue closes for its
// receiver when the last copy is gone. Safe to use from any thread, also outside Asio
// (try_send); one copy is used by one thread at a time.
template <class T>
class Sender final {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Puts the value in the queue if there is room now.
  std::expected<void, SendError> try_send(T value, Notice notice = Notice::Now) {
    return try_push(value, notice);
  }

  // Waits for room and puts the value in the queue; false when the receiver is gone.
  asio::awaitable<bool> send(T value, Notice notice = Notice::Now) {
    if (auto pushed = try_push(value, notice); pushed || pushed.error() == SendError::Closed)
      co_return pushed.has_value();
    Waker waker(co_await asio::this_coro::executor);
    detail::SendWaiter<T> waiter{&value, &waker};
    Queued queued(*state_, waiter);
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (waiter.outcome != detail::SendWaiter<T>::Outcome::Waiting)
          co_return waiter.outcome == detail::SendWaiter<T>::Outcome::Accepted;
      }
      co_await waker.wait();
    }
  }

  // True once the receiver is gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> bounded<T>(std::size_t);
  explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  // Lists a waiting send with the queue, or settles it at once when the queue changed in
  // between; a send that is abandoned (cancelled, or its task destroyed) leaves the list.
  class Queued final {
   public:
    Queued(detail::QueueState<T>& state, detail::SendWaiter<T>& waiter)
        : state_(state), waiter_(waiter) {
      std::lock_guard lock(state_.mutex);
      if (!state_.receiver_alive) {
        waiter_.outcome = detail::SendWaiter<T>::Outcome::Closed;
      } else if (state_.has_room()) {
        state_.buffer.push_back(std::move(*waiter_.value));
        state_.wake_receiver();
        waiter_.outcome = detail::SendWaiter<T>::Outcome::Accepted;
      } else {
        state_.send_waiters.push_back(&waiter_);
      }
    }
    ~Queued() {
      std::lock_guard lock(state_.mutex);
      std::erase(state_.send_waiters, &waiter_);
    }
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;

   private:
    detail::QueueState<T>& state_;
    detail::SendWaiter<T>& waiter_;
  };

  // Moves the value in only when it is accepted.
  std::expected<void, SendError> try_push(T& value, Notice notice) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return std::unexpected(SendError::Closed);
    if (!state_->has_room()) return std::unexpected(SendError::Full);
    state_->buffer.push_back(std::move(value));
    state_->wake_receiver_for(notice);
    return {};
  }

  void release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    if (--state_->senders == 0) state_->wake_receiver();
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

// The one receiving end of a bounded queue. When it is gone the queue closes for senders and
// the values still queued are dropped.
template <class T>
class Receiver final {
 public:
  using Ready = std::optional<T>;

  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  ~Receiver() { release(); }

  // The next value; nothing once the queue is empty and every sender is gone.
  asio::awaitable<std::optional<T>> recv() { co_return co_await next_ready(*this); }

  // The receiver takes what is queued on a beat of its own (as the market engine does before
  // each snapshot) besides its other wake-ups: from now on a value sent with Notice::NextLook
  // wakes it only once the queue is half full. Waking a thread costs more than the rest of a
  // quote's way; the quote's own instants say when it arrived.
  void look_on_own_beat() {
    std::lock_guard lock(state_->mutex);
    state_->looks_on_own_beat = true;
  }

  std::expected<T, RecvError> try_recv() {
    std::optional<std::optional<T>> taken = select_take();
    if (!taken) return std::unexpected(RecvError::Empty);
    if (!*taken) return std::unexpected(RecvError::Closed);
    return std::move(**taken);
  }

  // Select's side: ready with a value, or with nothing when closed and empty.
  std::optional<std::optional<T>> select_take() {
    std::lock_guard lock(state_->mutex);
    if (!state_->buffer.empty()) {
      std::optional<T> value(std::move(state_->buffer.front()));
      state_->buffer.pop_front();
      state_->admit_waiting_sender();
      return value;
    }
    if (state_->senders == 0) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
    return std::nullopt;
  }
  void select_watch(Waker& waker) {
    std::lock_guard lock(state_->mutex);
    state_->receiver_waker = &waker;
  }
  void select_unwatch(Waker&) {
    std::lock_guard lock(state_->mutex);
    state_->receiver_waker = nullptr;
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> bounded<T>(std::size_t);
  explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}

  // The queued values are destroyed outside the lock: a value may hold a sender of this very
  // queue, whose destructor takes the lock.
  void release() {
    if (!state_) return;
    RingQueue<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->buffer);
      for (detail::SendWaiter<T>* waiter : state_->send_waiters) {
        waiter->outcome = detail::SendWaiter<T>::Outcome::Closed;
        waiter->waker->notify();
      }
      state_->send_waiters.clear();
    }
  }

  std::shared_ptr<detail::QueueState<T>> state_;
};

// A bounded multi-producer, single-consumer queue holding at most `capacity` values (at least
// one).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::QueueState<T>>(std::max<std::size_t>(capacity, 1));
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace kelvaro::platform::async
