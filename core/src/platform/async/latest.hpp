#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/async/select.hpp"

namespace kelvaro::platform::async {

template <class T>
class LatestWriter;
template <class T>
class LatestReader;
template <class T>
std::pair<LatestWriter<T>, LatestReader<T>> latest(T initial);

namespace detail {

template <class T>
struct LatestState {
  explicit LatestState(T initial) : value(std::move(initial)) {}

  void wake_readers() {
    for (Waker* waker : waiters) waker->notify();
  }

  std::mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool writer_alive = true;
  std::size_t readers = 1;
  std::vector<Waker*> waiters;
};

}  // namespace detail

// The one writing end of a latest-value channel. Readers see only the newest value; when the
// writer is gone they keep its last value and their change waits end.
template <class T>
class LatestWriter final {
 public:
  LatestWriter(LatestWriter&&) noexcept = default;
  LatestWriter& operator=(LatestWriter&& other) noexcept {
    LatestWriter gone(std::move(*this));
    state_ = std::move(other.state_);
    return *this;
  }
  ~LatestWriter() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->writer_alive = false;
    state_->wake_readers();
  }

  // Replaces the value and counts a new version, which wakes every reader even when the new
  // value equals the old one. The old value is destroyed outside the lock.
  void replace(T value) {
    std::lock_guard lock(state_->mutex);
    std::swap(state_->value, value);
    ++state_->version;
    state_->wake_readers();
  }

  bool has_readers() const {
    std::lock_guard lock(state_->mutex);
    return state_->readers > 0;
  }

 private:
  friend std::pair<LatestWriter<T>, LatestReader<T>> latest<T>(T);
  explicit LatestWriter(std::shared_ptr<detail::LatestState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::LatestState<T>> state_;
};

// A reading end of a latest-value channel. Each copy keeps its own mark of the version it has
// seen; a copy is used by one task at a time.
template <class T>
class LatestReader final {
 public:
  // Select's side: ready with true for an unseen version, with false once the writer is gone
  // and every version is seen.
  using Ready = bool;

  LatestReader(const LatestReader& other) : state_(other.state_), seen_(other.seen_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->readers;
    }
  }
  LatestReader(LatestReader&& other) noexcept
      : state_(std::move(other.state_)), seen_(other.seen_) {}
  LatestReader& operator=(LatestReader other) noexcept {
    std::swap(state_, other.state_);
    std::swap(seen_, other.seen_);
    return *this;
  }
  ~LatestReader() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->readers;
  }

  // A copy of the current value; does not mark it seen.
  T current() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // A copy of the current value, marked seen.
  T current_and_mark_seen() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  std::uint64_t version() const {
    std::lock_guard lock(state_->mutex);
    return state_->version;
  }

  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  // True once the writer is gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->writer_alive;
  }

  // Waits for a version not seen yet and marks it seen: true, or false once the writer is gone
  // and nothing new is left.
  asio::awaitable<bool> changed() { co_return co_await next_ready(*this); }

  std::optional<bool> select_take() {
    std::lock_guard lock(state_->mutex);
    if (state_->version != seen_) {
      seen_ = state_->version;
      return true;
    }
    if (!state_->writer_alive) return false;
    return std::nullopt;
  }
  void select_watch(Waker& waker) {
    std::lock_guard lock(state_->mutex);
    state_->waiters.push_back(&waker);
  }
  void select_unwatch(Waker& waker) {
    std::lock_guard lock(state_->mutex);
    std::erase(state_->waiters, &waker);
  }

 private:
  friend std::pair<LatestWriter<T>, LatestReader<T>> latest<T>(T);
  explicit LatestReader(std::shared_ptr<detail::LatestState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::LatestState<T>> state_;
  std::uint64_t seen_ = 0;
};

// A latest-value channel holding `initial` as version 0, which readers count as seen.
template <class T>
std::pair<LatestWriter<T>, LatestReader<T>> latest(T initial) {
  auto state = std::make_shared<detail::LatestState<T>>(std::move(initial));
  return {LatestWriter<T>(state), LatestReader<T>(state)};
}

}  // namespace kelvaro::platform::async
