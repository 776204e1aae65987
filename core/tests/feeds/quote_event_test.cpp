/*
 * Checks how a top of book becomes a feed quote event, and how its network delay comes from the
 * event time. The delay is local time minus event time in milliseconds, so it is negative when the
 * event is stamped ahead of the local clock and absent when the book has no time. One test passes
 * fixed times straight to the subtraction; the others go through quote_event, which reads the wall
 * clock itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <variant>

#include "feeds/quote_event.hpp"

namespace kelvaro::feeds {
namespace {

constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();

TEST(NetworkDelay, AnyEventTimeGivesAFiniteDelayWithoutOverflow) {
  struct Case {
    std::int64_t now;
    std::int64_t event;
    double expected;
  };
  // Exact comparison holds even where doubles round: in the last row the two times become 2^63 and
  // -2^63, and their difference 2^64 is also what the expected literal rounds to.
  const Case cases[] = {
      {1'700'000'000'250, 1'700'000'000'000, 250.0},
      {1'700'000'000'000, 1'700'000'000'040, -40.0},  // the local clock is behind
      {1'700'000'000'000, min64, 1'700'000'000'000.0 + 9'223'372'036'854'775'808.0},
      {0, max64, -9'223'372'036'854'775'807.0},
      {max64, min64, 18'446'744'073'709'551'615.0},
  };
  for (const Case& c : cases) EXPECT_EQ(network_delay_ms(c.now, c.event), c.expected);
}

TEST(QuoteEvent, CarriesThePricesVenueInstantAndThePublishedText) {
  const model::SharedText symbol("ETH");
  const platform::async::Instant received = platform::async::mono_now();
  const model::FeedEvent event =
      quote_event(TopOfBook{.key = "ETHUSDT", .ts = std::nullopt, .bid = 12.5, .ask = 12.75},
                  model::Venue::Binance, symbol, received);
  const auto* quote = std::get_if<model::FeedQuote>(&event);
  ASSERT_NE(quote, nullptr);
  EXPECT_EQ(quote->quote, (model::VenueQuote{.network_ms = std::nullopt,
                                             .received = received,
                                             .bid = 12.5,
                                             .ask = 12.75,
                                             .venue = model::Venue::Binance}));
  // Addresses are compared, not characters, so an equal text in a second string would fail.
  EXPECT_EQ(&quote->symbol.str(), &symbol.str());
}

TEST(QuoteEvent, EventTimeAheadOfTheLocalClockGivesANegativeDelay) {
  // The clock is read before and after the call, so the reading inside lies between the two. If 5
  // ms pass, the delay must lie from -60000 to -59995.
  const std::int64_t before = platform::async::now_ms();
  const std::int64_t event_ms = before + 60'000;
  const model::FeedEvent event =
      quote_event(TopOfBook{.key = "BTC-USDT", .ts = event_ms, .bid = 1, .ask = 2},
                  model::Venue::OKX, model::SharedText("BTC"), platform::async::mono_now());
  const std::int64_t after = platform::async::now_ms();
  const auto& network_ms = std::get<model::FeedQuote>(event).quote.network_ms;
  ASSERT_TRUE(network_ms);
  EXPECT_GE(*network_ms, static_cast<double>(before - event_ms));
  EXPECT_LE(*network_ms, static_cast<double>(after - event_ms));
}

}  // namespace
}  // namespace kelvaro::feeds
