/*
 * Serves the process's monotonic and wall clocks through one shared stateless object, built on the
 * first call to system_clock.
 */
#include "market/clock.hpp"

namespace kelvaro::market {
namespace {

class SystemClock final : public Clock {
 public:
  platform::async::Instant mono_now() const override { return platform::async::mono_now(); }
  platform::async::WallClock::time_point wall_now() const override {
    return platform::async::WallClock::now();
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace kelvaro::market
