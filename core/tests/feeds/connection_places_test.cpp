#include "feeds/connection_places.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "model/shared_text.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;
using platform::async::Duration;

Share& open_at(ConnectionPlaces& places, std::size_t index, const char* symbol) {
  auto [writer, reader] = platform::async::latest<model::FeedSymbols>({});
  Share& share = places.open(index, std::move(writer));
  share.symbols = {model::SharedText(symbol)};
  return share;
}

// A closed connection's late report finds no connection, not even the one now in its place;
// every connection's own report finds it, with its own symbols.
TEST(ConnectionPlaces, ALateReportOfAClosedConnectionFindsNoConnection) {
  ConnectionPlaces places(FeedSettings{});
  const std::uint64_t first = open_at(places, 0, "BTC").id;
  const std::uint64_t second = open_at(places, 1, "ETH").id;
  places.close(0);
  const std::uint64_t replacement = open_at(places, 0, "SOL").id;
  places.close(1);
  const std::uint64_t after_second = open_at(places, 1, "ADA").id;
  EXPECT_EQ((std::set<std::uint64_t>{first, second, replacement, after_second}).size(), 4u);
  EXPECT_EQ(places.sender_of(first), nullptr);
  EXPECT_EQ(places.sender_of(second), nullptr);
  const Share* sol = places.sender_of(replacement);
  ASSERT_NE(sol, nullptr);
  EXPECT_EQ(sol, places.open_at(0));
  EXPECT_EQ(sol->symbols.front().view(), "SOL");
  const Share* ada = places.sender_of(after_second);
  ASSERT_NE(ada, nullptr);
  EXPECT_EQ(ada->symbols.front().view(), "ADA");
}

// Closed places past the last open one are not counted; their back-offs stay for the next
// connection there.
TEST(ConnectionPlaces, ClosedPlacesKeepTheirBackoff) {
  ConnectionPlaces places(FeedSettings{});
  open_at(places, 0, "BTC");
  open_at(places, 1, "ETH");
  const auto second_backoff = places.backoff_at(1);
  places.close(1);
  EXPECT_EQ(places.size(), 1u);
  EXPECT_EQ(places.open_at(1), nullptr);
  open_at(places, 1, "SOL");
  EXPECT_EQ(places.backoff_at(1), second_backoff);
  EXPECT_NE(places.backoff_at(0), second_backoff);
  places.close_all();
  EXPECT_EQ(places.size(), 0u);
}

// A connection that the feed closed may still be ending on one worker while the one that took
// its place ends on the other: both take their waits from the place's back-off at once, and
// between them they get the waits that one connection after the other would have.
TEST(ConnectionPlaces, AClosedConnectionAndItsReplacementTakeWaitsAtOnce) {
  FeedSettings settings;
  settings.first_backoff = 1ms;
  settings.max_backoff = 64ms;
  ConnectionPlaces places(settings);
  open_at(places, 0, "BTC");
  const std::shared_ptr<Backoff> closing = places.backoff_at(0);
  places.close(0);
  open_at(places, 0, "BTC");
  const std::shared_ptr<Backoff> replacement = places.backoff_at(0);
  ASSERT_EQ(closing, replacement);

  constexpr std::size_t waits_each = 500;
  const platform::async::Instant start = platform::async::mono_now();
  std::latch both_ready(2);
  auto take_waits = [&both_ready, start](Backoff& backoff, std::vector<Duration>& waits) {
    both_ready.arrive_and_wait();
    for (std::size_t i = 0; i < waits_each; ++i) waits.push_back(backoff.wait_after(start, start));
  };
  std::vector<Duration> closing_waits;
  std::vector<Duration> replacement_waits;
  {
    std::jthread closing_worker(take_waits, std::ref(*closing), std::ref(closing_waits));
    std::jthread replacement_worker(take_waits, std::ref(*replacement),
                                    std::ref(replacement_waits));
  }

  std::vector<Duration> waits = closing_waits;
  waits.insert(waits.end(), replacement_waits.begin(), replacement_waits.end());
  std::ranges::sort(waits);
  std::vector<Duration> one_after_the_other = {1ms, 2ms, 4ms, 8ms, 16ms, 32ms};
  one_after_the_other.resize(2 * waits_each, 64ms);
  EXPECT_EQ(waits, one_after_the_other);
}

}  // namespace
}  // namespace kelvaro::feeds
