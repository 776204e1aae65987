/*
 * Checks how KeySpread divides a changing list of watched keys among connections with a limited
 * number of places. Each spread() call takes the whole current list and returns one list per
 * connection, and the object remembers earlier calls, so the steps of a case depend on their
 * order. A removed key goes on using its place until its connection has no watched key left, which
 * closes the connection and frees all its places. The last tests check that texts are passed on
 * uncopied and that the limit counts every key a connection was given.
 */
#include "feeds/key_spread.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "feeds/mexc.hpp"

namespace kelvaro::feeds {
namespace {

using Names = std::vector<std::string>;

// One change of the watched list and the lists the connections get for it.
struct Step {
  Names watched;
  // The position is the connection's number. A closed connection before an open one stays as an
  // empty list, so that later ones keep their numbers; when nothing is watched there are no lists
  // at all.
  std::vector<Names> connections;
};

struct SpreadCase {
  const char* name;
  // Without a value there is no limit.
  std::optional<std::size_t> per_connection;
  std::vector<Step> steps;
};

// In the case of a key added again, A and B fill the first connection and C the second. Dropping A
// frees nothing, so D joins C, and A later returns to the first. Within a connection the keys
// follow the watched list: D, A, C, B gives A, B and D, C.
const SpreadCase kCases[] = {
    {"without a limit one connection takes every key",
     std::nullopt,
     {{{"A", "B", "C"}, {{"A", "B", "C"}}}, {{}, {}}, {{"D"}, {{"D"}}}}},
    {"no connection before the first key", 2, {{{}, {}}, {{"A"}, {{"A"}}}}},
    {"keys fill the connections in list order",
     2,
     {{{"A", "B", "C", "D", "E"}, {{"A", "B"}, {"C", "D"}, {"E"}}}}},
    {"a removed key keeps its place, so a new one goes further",
     2,
     {{{"A", "B"}, {{"A", "B"}}}, {{"B"}, {{"B"}}}, {{"B", "C"}, {{"B"}, {"C"}}}}},
    {"a key added again goes back to its connection, in list order",
     2,
     {{{"A", "B", "C"}, {{"A", "B"}, {"C"}}},
      {{"B", "C"}, {{"B"}, {"C"}}},
      {{"B", "C", "D"}, {{"B"}, {"C", "D"}}},
      {{"D", "A", "C", "B"}, {{"A", "B"}, {"D", "C"}}}}},
    {"a new key takes the first free place",
     3,
     {{{"A", "B", "C", "D"}, {{"A", "B", "C"}, {"D"}}},
      {{"A", "D", "E"}, {{"A"}, {"D", "E"}}},
      {{"A", "D", "E", "F", "G"}, {{"A"}, {"D", "E", "F"}, {"G"}}}}},
    {"a connection left without watched keys closes, and its places come free",
     2,
     {{{"A", "B", "C"}, {{"A", "B"}, {"C"}}},
      {{"C"}, {{}, {"C"}}},
      {{"C", "D", "E", "F"}, {{"D", "E"}, {"C", "F"}}}}},
    {"a closed place in the middle is taken by the next new key",
     1,
     {{{"A", "B", "C"}, {{"A"}, {"B"}, {"C"}}},
      {{"A", "C"}, {{"A"}, {}, {"C"}}},
      {{"A", "C", "D"}, {{"A"}, {"D"}, {"C"}}}}},
    {"every connection closes when the list empties",
     1,
     {{{"A", "B"}, {{"A"}, {"B"}}}, {{}, {}}, {{"B"}, {{"B"}}}}},
};

// The texts are built from the strings at each call, so a key that stays from step to step is
// recognised by its content.
model::FeedSymbols symbols(const Names& names) {
  model::FeedSymbols list;
  for (const std::string& name : names) list.emplace_back(name);
  return list;
}

std::vector<Names> names(const std::vector<model::FeedSymbols>& lists) {
  std::vector<Names> result;
  for (const model::FeedSymbols& list : lists) {
    Names& each = result.emplace_back();
    for (const model::SharedText& symbol : list) each.emplace_back(symbol.view());
  }
  return result;
}

TEST(KeySpread, Cases) {
  const MexcProtocol protocol("ws://127.0.0.1:1/ws");
  for (const SpreadCase& spread_case : kCases) {
    // One object for all steps of a case and a new one for each case, since the places it
    // remembers are what is tested.
    KeySpread spread(spread_case.per_connection);
    for (std::size_t i = 0; i < spread_case.steps.size(); ++i) {
      const Step& step = spread_case.steps[i];
      EXPECT_EQ(names(spread.spread(protocol, symbols(step.watched))), step.connections)
          << spread_case.name << ", step " << i + 1;
    }
  }
}

// The symbol of each list is the published text itself, which quotes carry back.
TEST(KeySpread, ListsHoldThePublishedTexts) {
  const MexcProtocol protocol("ws://127.0.0.1:1/ws");
  KeySpread spread(1);
  const model::FeedSymbols watched = symbols({"A", "B"});
  const std::vector<model::FeedSymbols> lists = spread.spread(protocol, watched);
  ASSERT_EQ(lists.size(), 2u);
  // Compares addresses, not contents: an equal copy would fail. With one key per connection, B is
  // alone in the second list.
  EXPECT_EQ(&lists[1][0].str(), &watched[1].str());
}

// 65 keys at MEXC's 30 a connection, and after every key is replaced by a new one no
// connection has been given more than 30 in all.
TEST(KeySpread, NoConnectionIsGivenMoreThanItsLimit) {
  const MexcProtocol protocol("ws://127.0.0.1:1/ws");
  KeySpread spread(protocol.subscriptions_per_connection());
  Names first;
  Names second;
  for (int i = 0; i < 65; ++i) {
    first.push_back("S" + std::to_string(i));
    second.push_back("T" + std::to_string(i));
  }
  const std::vector<Names> at_start = names(spread.spread(protocol, symbols(first)));
  // 65 keys make 30, 30 and 5.
  ASSERT_EQ(at_start.size(), 3u);
  EXPECT_EQ(at_start[0].size(), 30u);
  EXPECT_EQ(at_start[2].size(), 5u);
  const std::vector<Names> replaced = names(spread.spread(protocol, symbols(second)));
  // The third connection had 25 free places; the other 40 keys need two more connections.
  ASSERT_EQ(replaced.size(), 5u);
  EXPECT_EQ(replaced[0].size() + replaced[1].size(), 0u);
  // These 25 and the 5 replaced keys make up the full 30 of the third connection, although it now
  // watches 25. It stays open because new keys joined it.
  EXPECT_EQ(replaced[2].size(), 25u);
  EXPECT_EQ(replaced[3].size(), 30u);
  EXPECT_EQ(replaced[4].size(), 10u);
  // The first two closed: their 60 places take the next keys.
  Names more = second;
  for (int i = 0; i < 60; ++i) more.push_back("U" + std::to_string(i));
  const std::vector<Names> grown = names(spread.spread(protocol, symbols(more)));
  ASSERT_EQ(grown.size(), 5u);
  EXPECT_EQ(grown[0].size(), 30u);
  EXPECT_EQ(grown[1].size(), 30u);
  // The fifth connection still has 20 free places, but the lowest free place comes first, so U0
  // opens the first connection again.
  EXPECT_EQ(grown[0].front(), "U0");
}

}  // namespace
}  // namespace kelvaro::feeds
