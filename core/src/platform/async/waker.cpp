// g++ 12 at -O2 reports a false "array-bounds" inside Asio's type-erased executor when it is
// copied out of an awaitable's handler; silenced for this file alone, before any header.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "platform/async/waker.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvaro::platform::async {
namespace {

using boost::system::error_code;
// The waiting coroutine itself: a plain awaitable's completion handler, kept without type
// erasure so that a wait allocates nothing.
using WaitHandler = asio::async_result<asio::use_awaitable_t<>, void(error_code)>::handler_type;

// Resumes the coroutine on its own executor. Deferred, not run in place: notify() is called
// under the locks of the channels, which the coroutine takes again; and from a thread of the
// same pool a deferred resumption runs on that thread next, without waking another one.
void resume(WaitHandler handler, error_code ec) {
  const auto executor = asio::get_associated_executor(handler);
  asio::defer(executor, [handler = std::move(handler), ec]() mutable {
    // Here, on the coroutine's executor, where a cancellation would be emitted too.
    asio::get_associated_cancellation_slot(handler).clear();
    std::move(handler)(ec);
  });
}

}  // namespace

struct Waker::Signal {
  explicit Signal(const asio::any_io_executor& executor) : timer(executor) {}

  // Takes the waiting coroutine, if there is one; under the mutex.
  std::optional<WaitHandler> take_waiting() {
    std::optional<WaitHandler> taken = std::move(waiting);
    waiting.reset();
    return taken;
  }
  // The waiting coroutine to resume, or the signal kept for the next wait; under the mutex.
  std::optional<WaitHandler> take_or_mark_notified() {
    std::optional<WaitHandler> taken = take_waiting();
    if (!taken) notified = true;
    return taken;
  }

  std::mutex mutex;
  bool notified = false;
  std::optional<WaitHandler> waiting;
  Instant wanted = Instant::max();  // the earliest wake-up asked for the waits
  // The timer: when it fires, and which setting of it is current.
  bool armed = false;
  Instant armed_at = Instant::max();
  std::uint64_t setting = 0;
  asio::steady_timer timer;
};

namespace {

// Destroys the coroutines still waiting on the wakers of an execution context when it shuts
// down, as the context does with its own pending operations.
class WaitingCoroutines final : public asio::execution_context::service {
 public:
  using key_type = WaitingCoroutines;
  static inline asio::execution_context::id id;

  explicit WaitingCoroutines(asio::execution_context& context)
      : asio::execution_context::service(context) {}

  void add(Waker::Signal* signal) {
    std::lock_guard lock(mutex_);
    signals_.insert(signal);
  }
  void remove(Waker::Signal* signal) {
    std::lock_guard lock(mutex_);
    signals_.erase(signal);
  }

 private:
  void shutdown() override {
    // Destroyed outside both locks: a coroutine's frame holds wakers of its own.
    std::vector<WaitHandler> abandoned;
    {
      std::lock_guard lock(mutex_);
      for (Waker::Signal* signal : signals_) {
        std::lock_guard signal_lock(signal->mutex);
        if (auto waiting = signal->take_waiting()) abandoned.push_back(std::move(*waiting));
      }
    }
  }

  std::mutex mutex_;
  std::set<Waker::Signal*> signals_;
};

WaitingCoroutines& waiting_coroutines(const asio::any_io_executor& executor) {
  return asio::use_service<WaitingCoroutines>(asio::query(executor, asio::execution::context));
}

// Sets the timer for the instant the coming wait asks for, unless it already fires no later;
// under the signal's mutex. A timer set even without an instant keeps the context's work
// counted while the coroutine waits.
void arm(const std::shared_ptr<Waker::Signal>& signal) {
  Waker::Signal& s = *signal;
  if (s.armed && s.armed_at <= s.wanted) return;
  s.armed = true;
  s.armed_at = s.wanted;
  const std::uint64_t setting = ++s.setting;
  s.timer.expires_at(s.wanted);
  s.timer.async_wait([signal, setting](error_code ec) {
    std::optional<WaitHandler> resumed = [&]() -> std::optional<WaitHandler> {
      std::lock_guard lock(signal->mutex);
      if (setting != signal->setting) return std::nullopt;  // set again since; that one counts
      signal->armed = false;
      if (ec) return std::nullopt;
      return signal->take_or_mark_notified();
    }();
    if (resumed) resume(std::move(*resumed), {});
  });
}

// Ends a wait that its coroutine gave up on.
class CancelWait final {
 public:
  explicit CancelWait(std::shared_ptr<Waker::Signal> signal) : signal_(std::move(signal)) {}
  void operator()(asio::cancellation_type) {
    std::optional<WaitHandler> cancelled = [this] {
      std::lock_guard lock(signal_->mutex);
      return signal_->take_waiting();
    }();
    // Posted: this runs inside the slot that the resumed coroutine clears.
    if (!cancelled) return;
    const auto executor = asio::get_associated_executor(*cancelled);
    asio::post(executor, [handler = std::move(*cancelled)]() mutable {
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(asio::error::operation_aborted);
    });
  }

 private:
  std::shared_ptr<Waker::Signal> signal_;
};

}  // namespace

Waker::Waker(const asio::any_io_executor& executor) : signal_(std::make_shared<Signal>(executor)) {
  waiting_coroutines(executor).add(signal_.get());
}

Waker::~Waker() {
  waiting_coroutines(signal_->timer.get_executor()).remove(signal_.get());
  std::lock_guard lock(signal_->mutex);
  ++signal_->setting;
  signal_->timer.cancel();
}

// Taken and handed to the executor under the signal's lock. A thread outside the context (the
// HTTP driver's, a fake's) may notify while the context shuts down; the shutdown then finds
// the coroutine either still waiting, and destroys it, or already queued on the context, which
// destroys it with its other pending work. Released in between, the coroutine would be posted
// to a context already gone, and its frame, with the channel ends it owns, would never end.
void Waker::notify() {
  std::lock_guard lock(signal_->mutex);
  if (std::optional<WaitHandler> resumed = signal_->take_or_mark_notified())
    resume(std::move(*resumed), {});
}

void Waker::forget_wake_at() {
  std::lock_guard lock(signal_->mutex);
  signal_->wanted = Instant::max();
}

void Waker::wake_at(Instant when) {
  std::lock_guard lock(signal_->mutex);
  if (when < signal_->wanted) signal_->wanted = when;
}

asio::awaitable<void> Waker::wait() {
  std::shared_ptr<Signal> signal = signal_;
  {
    std::lock_guard lock(signal->mutex);
    const bool due = signal->wanted <= mono_now();
    if (signal->notified || due) {
      signal->notified = false;
      co_return;
    }
  }
  auto initiate = [&signal](WaitHandler handler) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::lock_guard lock(signal->mutex);
    if (signal->notified) {
      signal->notified = false;
      resume(std::move(handler), {});
      return;
    }
    arm(signal);
    if (slot.is_connected()) slot.template emplace<CancelWait>(signal);
    signal->waiting.emplace(std::move(handler));
  };
  // A cancelled wait throws here, from the handler's error.
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(error_code)>(
      initiate, asio::use_awaitable);
  std::lock_guard lock(signal->mutex);
  signal->notified = false;
}

}  // namespace kelvaro::platform::async
