/*
 * Returns the stored wait and then advances it under the lock, so each call sets up the next.
 */
#include "feeds/backoff.hpp"

#include <algorithm>

namespace kelvaro::feeds {

Backoff::Backoff(const FeedSettings& settings)
    : first_(settings.first_backoff),
      max_(settings.max_backoff),
      reset_after_(settings.backoff_reset_after),
      next_(settings.first_backoff) {}

platform::async::Duration Backoff::wait_after(platform::async::Instant attempt_start,
                                              platform::async::Instant ended) {
  const std::lock_guard lock(mutex_);
  if (ended - attempt_start > reset_after_) next_ = first_;
  const platform::async::Duration wait = next_;
  // With first_ 1 s and max_ 5 s, short connections wait 1, 2, 4, 5, 5 s.
  next_ = std::min(next_ * 2, max_);
  return wait;
}

}  // namespace kelvaro::feeds
