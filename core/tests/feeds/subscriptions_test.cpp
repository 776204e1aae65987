/*
 * Checks the bookkeeping that turns a changing symbol list into subscribe texts for one
 * connection. diff_subscriptions adds the list's keys to the wanted map and returns texts for
 * those not yet subscribed, while forget_unwatched takes keys out of the wanted map and leaves the
 * subscribed set alone. Both work on the same Subscriptions object, so each call in a test depends
 * on the ones before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/subscriptions.hpp"

namespace kelvaro::feeds {
namespace {

// Keys "SYMBOL-X", one "sub:KEY" text per key.
class DashProtocol final : public VenueProtocol {
 public:
  DashProtocol() : VenueProtocol(model::Venue::OKX, "ws://127.0.0.1:1/") {}
  std::string stream_key(std::string_view symbol) const override {
    return std::string(symbol) + "-X";
  }
  std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const override {
    return one_text_per_key(keys, [](const std::string& key) { return "sub:" + key; });
  }
  std::optional<TopOfBook> parse_text(std::string_view) override { return std::nullopt; }
  std::unique_ptr<VenueProtocol> fresh_copy() const override {
    return std::make_unique<DashProtocol>();
  }
};

model::FeedSymbols symbols(std::vector<std::string> names) {
  model::FeedSymbols list;
  for (std::string& name : names) list.emplace_back(std::move(name));
  return list;
}

// Sorted, so that the comparisons do not depend on the order in which the container yields its
// keys.
std::vector<std::string> keys_of(const SubscriptionMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> keys_of(const KeySet& set) {
  std::vector<std::string> keys(set.begin(), set.end());
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(Subscriptions, NewKeysOnlyInListOrder) {
  DashProtocol protocol;
  Subscriptions subscriptions;
  const model::FeedSymbols first = symbols({"BTC", "ETH"});
  EXPECT_EQ(diff_subscriptions(protocol, subscriptions, first),
            (std::vector<std::string>{"sub:BTC-X", "sub:ETH-X"}));
  // BTC and ETH are already subscribed, so only SOL and ADA produce texts, in the order the list
  // has them and not sorted.
  EXPECT_EQ(diff_subscriptions(protocol, subscriptions, symbols({"SOL", "BTC", "ETH", "ADA"})),
            (std::vector<std::string>{"sub:SOL-X", "sub:ADA-X"}));
  EXPECT_EQ(diff_subscriptions(protocol, subscriptions, symbols({"ETH", "BTC"})),
            std::vector<std::string>{});
  // The last list lacked SOL and ADA, yet both are still wanted: the diff only adds, and dropping
  // keys is left to forget_unwatched.
  EXPECT_EQ(keys_of(subscriptions.wanted),
            (std::vector<std::string>{"ADA-X", "BTC-X", "ETH-X", "SOL-X"}));
}

// Quotes carry the engine's own text back, so the map holds that text, not a copy.
TEST(Subscriptions, MapHoldsThePublishedText) {
  DashProtocol protocol;
  Subscriptions subscriptions;
  // The list is a named variable because its text is compared by address below and must still be
  // alive then.
  const model::FeedSymbols list = symbols({"BTC"});
  static_cast<void>(diff_subscriptions(protocol, subscriptions, list));
  auto found = subscriptions.wanted.find(std::string_view("BTC-X"));
  ASSERT_NE(found, subscriptions.wanted.end());
  EXPECT_EQ(&found->second.str(), &list[0].str());
}

// The connection never unsubscribes, so a key wanted again is still subscribed there: it is
// wanted again, with the symbol's new text, and no second text goes out for it.
TEST(Subscriptions, RemovedKeysAreForgottenAndNotSubscribedTwice) {
  DashProtocol protocol;
  Subscriptions subscriptions;
  // Only the state this leaves behind matters here; the returned texts are discarded on purpose.
  static_cast<void>(diff_subscriptions(protocol, subscriptions, symbols({"BTC", "ETH"})));
  forget_unwatched(protocol, subscriptions, symbols({"ETH"}));
  EXPECT_EQ(keys_of(subscriptions.wanted), std::vector<std::string>{"ETH-X"});
  // An empty list is valid and forgets every wanted key.
  forget_unwatched(protocol, subscriptions, symbols({}));
  EXPECT_TRUE(subscriptions.wanted.empty());
  // Both keys outlive their removal from the wanted map. This record is what keeps BTC from being
  // sent again below.
  EXPECT_EQ(keys_of(subscriptions.subscribed), (std::vector<std::string>{"BTC-X", "ETH-X"}));
  const model::FeedSymbols again = symbols({"BTC", "SOL"});
  EXPECT_EQ(diff_subscriptions(protocol, subscriptions, again),
            std::vector<std::string>{"sub:SOL-X"});
  auto found = subscriptions.wanted.find(std::string_view("BTC-X"));
  ASSERT_NE(found, subscriptions.wanted.end());
  // The entry for BTC was erased and made anew, so it must hold the text of the latest list, not
  // the one from the first call.
  EXPECT_EQ(&found->second.str(), &again[0].str());
}

}  // namespace
}  // namespace kelvaro::feeds
