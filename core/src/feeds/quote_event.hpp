#pragma once

#include <cstdint>

#include "feeds/venue_protocol.hpp"
#include "model/feed_event.hpp"
#include "model/shared_text.hpp"
#include "platform/async/time.hpp"

namespace kelvaro::feeds {

// Local wall-clock milliseconds minus the venue's event time, negative when the local clock
// is behind. Taken in floating point: the event time is whatever 64-bit value the wire held,
// and the difference of two such integers can overflow.
double network_delay_ms(std::int64_t now_ms, std::int64_t event_ms);

// The engine's event for a quote of the watched `symbol` that arrived at `received`. Reads
// the wall clock only when the quote carries an event time.
model::FeedEvent quote_event(const TopOfBook& top, model::Venue venue,
                             const model::SharedText& symbol, platform::async::Instant received);

}  // namespace kelvaro::feeds
