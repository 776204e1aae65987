#include "market/clock.hpp"

namespace kelvaro::market {
namespace {

class SystemClock final : public Clock {
 public:
  platform::Instant mono_now() const override { return platform::mono_now(); }
  platform::WallClock::time_point wall_now() const override { return platform::WallClock::now(); }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace kelvaro::market
