/*
 * Backs the Clock interface with the process's real clocks and timer, through one shared stateless
 * instance.
 */
#include "platform/async/clock.hpp"

#include "platform/async/timer.hpp"

namespace kelvaro::platform::async {
namespace {

class SystemClock final : public Clock {
 public:
  // The qualified name matters: a bare mono_now() would find this member and recurse.
  Instant mono_now() const override { return platform::async::mono_now(); }
  WallClock::time_point wall_now() const override { return WallClock::now(); }
  asio::awaitable<void> sleep(Duration duration) const override {
    co_await platform::async::sleep(duration);
  }
};

}  // namespace

SharedClock system_clock() {
  static const SharedClock clock = std::make_shared<const SystemClock>();
  return clock;
}

}  // namespace kelvaro::platform::async
