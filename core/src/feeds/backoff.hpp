#pragma once

#include "feeds/feed_settings.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::feeds {

// The waits between connection attempts: first_backoff, doubling up to max_backoff, and back
// to first_backoff after a connection that lasted (from its attempt's start) longer than
// backoff_reset_after.
class Backoff final {
 public:
  explicit Backoff(const FeedSettings& settings);

  // The wait after the connection whose attempt began at `attempt_start` ended at `ended`.
  platform::Duration wait_after(platform::Instant attempt_start, platform::Instant ended);

 private:
  platform::Duration first_;
  platform::Duration max_;
  platform::Duration reset_after_;
  platform::Duration next_;
};

}  // namespace kelvaro::feeds
