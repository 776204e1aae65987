#pragma once

#include <chrono>
#include <string>

#include "platform/async/interval.hpp"

namespace kelvaro::feeds {

// The timing of every websocket feed. The program always runs with these values; tests
// shorten them so that silence, pings and back-off happen in milliseconds.
struct FeedSettings {
  // A connection that delivers no frame for this long is ended; the client's own pings do not
  // count, their answers do.
  platform::async::Duration silence_limit = std::chrono::seconds(15);
  // The wait after the first failed or lost connection, doubled after each further one.
  platform::async::Duration first_backoff = std::chrono::seconds(1);
  platform::async::Duration max_backoff = std::chrono::seconds(30);
  // A connection attempt that began longer ago than this when its connection ended starts
  // the back-off over at first_backoff.
  platform::async::Duration backoff_reset_after = std::chrono::seconds(30);
  // Resolving, TCP, TLS and the upgrade together. Without a bound a handshake that never
  // completes would leave the feed connecting forever; past it the attempt fails like any
  // other and goes through the back-off.
  std::chrono::milliseconds handshake_limit = std::chrono::seconds(15);

  // Every connection pings its exchange this often, the first time one period after
  // Connected: two thirds of the silence limit (10 s of 15 s), so a connection whose pairs do
  // not move still hears the answer a third of the limit before it would be taken as silent.
  platform::async::Duration ping_period() const { return silence_limit * 2 / 3; }
};

// The error that ends a silent connection: "no data for 15s".
std::string silence_error(platform::async::Duration limit);

}  // namespace kelvaro::feeds
