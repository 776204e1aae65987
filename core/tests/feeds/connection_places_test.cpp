#include "feeds/connection_places.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "model/shared_text.hpp"

namespace kelvaro::feeds {
namespace {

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

}  // namespace
}  // namespace kelvaro::feeds
