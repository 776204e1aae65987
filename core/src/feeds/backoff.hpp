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
  platform::async::Duration wait_after(platform::async::Instant attempt_start,
                                       platform::async::Instant ended);

 private:
  platform::async::Duration first_;
  platform::async::Duration max_;
  platform::async::Duration reset_after_;
  platform::async::Duration next_;
};

}  // namespace kelvaro::feeds
