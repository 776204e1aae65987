#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>

#include "platform/async/time.hpp"

namespace kelvaro::platform::async {

namespace asio = boost::asio;

// The time the engines read and wait on: monotonic instants for ages, windows and pauses, the
// wall time for the stamps of lines and scans. Injected so that tests move it by hand; engines
// on different threads read one clock at once, so every implementation is safe to share.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant mono_now() const = 0;
  virtual WallClock::time_point wall_now() const = 0;
  virtual asio::awaitable<void> sleep(Duration duration) const = 0;

  // The wall time of a monotonic instant that has passed, as both clocks read now: a quote's
  // lines carry the time the quote arrived, however long it waited for the engine.
  WallClock::time_point wall_at(Instant past) const {
    const Instant now = mono_now();
    const auto ago = past < now ? now - past : Duration::zero();
    return wall_now() - std::chrono::duration_cast<WallClock::duration>(ago);
  }
};

// What keeps a clock: the engines, the request budget and the tasks that share it.
using SharedClock = std::shared_ptr<const Clock>;

// The process's own clocks and real timers.
SharedClock system_clock();

}  // namespace kelvaro::platform::async
