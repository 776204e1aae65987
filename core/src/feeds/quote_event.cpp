/*
 * Turns a parsed top of book into the engine's quote event, adding the network delay when the
 * venue sent a time.
 */
#include "feeds/quote_event.hpp"

#include <optional>

namespace kelvaro::feeds {

double network_delay_ms(std::int64_t now_ms, std::int64_t event_ms) {
  // Each side is converted before subtracting: 1000 and 1250 give -250.
  return static_cast<double>(now_ms) - static_cast<double>(event_ms);
}

model::FeedEvent quote_event(const TopOfBook& top, model::Venue venue,
                             const model::SharedText& symbol, platform::async::Instant received) {
  std::optional<double> network_ms;
  // Without a venue time the delay stays empty, not 0.
  if (top.ts) network_ms = network_delay_ms(platform::async::now_ms(), *top.ts);
  return model::FeedQuote{
      .quote = {.network_ms = network_ms,
                .received = received,
                .bid = top.bid,
                .ask = top.ask,
                .venue = venue},
      .symbol = symbol,
  };
}

}  // namespace kelvaro::feeds
