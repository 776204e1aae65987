#pragma once

#include <chrono>

#include "platform/async/time.hpp"

namespace kelvaro::market {

// The clocks the symbol state reads: monotonic for connection instants, wall for the time
// stamps of event lines. Injected so tests run on fixed instants, and read only when needed.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual platform::async::Instant mono_now() const = 0;
  virtual platform::async::WallClock::time_point wall_now() const = 0;

  // The wall time of a monotonic instant that has passed, as both clocks read now: a quote's
  // lines carry the time the quote arrived, however long it waited for the engine.
  platform::async::WallClock::time_point wall_at(platform::async::Instant past) const {
    const platform::async::Instant now = mono_now();
    const auto ago = past < now ? now - past : platform::async::Instant::duration::zero();
    return wall_now() - std::chrono::duration_cast<platform::async::WallClock::duration>(ago);
  }
};

// The process's own clocks.
const Clock& system_clock();

}  // namespace kelvaro::market
