#pragma once

#include "platform/time.hpp"

namespace kelvaro::market {

// The clocks the symbol state reads: monotonic for connection instants, wall for the time
// stamps of event lines. Injected so tests run on fixed instants, and read only when needed.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual platform::Instant mono_now() const = 0;
  virtual platform::WallClock::time_point wall_now() const = 0;
};

// The process's own clocks.
const Clock& system_clock();

}  // namespace kelvaro::market
