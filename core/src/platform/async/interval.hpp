#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>

#include "platform/async/time.hpp"
#include "platform/async/waker.hpp"

namespace kelvaro::platform::async {

// What a repeating timer does with ticks that fell due while its task was busy.
enum class MissedTick {
  Burst,  // every missed tick fires, one per wait, until the schedule is caught up
  Delay,  // the late tick fires once; the next is one period after it was served
  Skip,   // the late tick fires once; the next is the next whole period of the first schedule
};

// A tick served this much after its due instant still counts as on time: timer wake-ups are
// always a little late, and treating that as a miss would make Delay drift on every tick.
inline constexpr Duration tick_tolerance = std::chrono::milliseconds(5);

// The due instant of the tick after the one due at `due` and served at `served`.
Instant next_tick_due(MissedTick policy, Instant due, Instant served, Duration period);

// A repeating timer whose first tick falls due at `first_due` (at once by default). The
// period is at least one nanosecond. Owned and used by one task.
class Interval final {
 public:
  using Ready = Instant;

  Interval(Duration period, MissedTick policy, Instant first_due = mono_now());

  // Waits for the next tick and returns the instant it was due.
  asio::awaitable<Instant> tick();

  Instant next_due() const { return due_; }
  Duration period() const { return period_; }

  std::optional<Instant> select_take();
  void select_watch(Waker& waker) { waker.wake_at(due_); }
  void select_unwatch(Waker&) {}

 private:
  Duration period_;
  MissedTick policy_;
  Instant due_;
};

// An Interval whose ticks are values of their own type, a record holding the due instant
// (`struct SnapshotTick { Instant due; }`), so that a task waiting on several intervals serves
// each one with a handler of its own.
template <class Tick>
class TypedInterval final {
 public:
  using Ready = Tick;

  TypedInterval(Duration period, MissedTick policy, Instant first_due = mono_now())
      : interval_(period, policy, first_due) {}

  std::optional<Tick> select_take() {
    if (std::optional<Instant> due = interval_.select_take()) return Tick{*due};
    return std::nullopt;
  }
  void select_watch(Waker& waker) { interval_.select_watch(waker); }
  void select_unwatch(Waker& waker) { interval_.select_unwatch(waker); }

 private:
  Interval interval_;
};

}  // namespace kelvaro::platform::async
