#pragma once

#include <mutex>

#include "feeds/feed_settings.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::feeds {

// The waits between connection attempts: first_backoff, doubling up to max_backoff, and back
// to first_backoff after a connection that lasted (from its attempt's start) longer than
// backoff_reset_after.
//
// The connections that take one place of a feed in turn share one, so that a replacement goes
// on from the wait its place had reached. It may meet the connection it replaces there, still
// ending on the other worker: hence the lock.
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
  std::mutex mutex_;  // for next_
  platform::async::Duration next_;
};

}  // namespace kelvaro::feeds
