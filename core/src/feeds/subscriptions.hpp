#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "feeds/venue_protocol.hpp"
#include "model/shared_text.hpp"
#include "model/symbol_sets.hpp"

namespace kelvaro::feeds {

// Hashes stored keys and the views that parsed frames carry alike, so lookups copy nothing.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// The keys subscribed on one connection that are still wanted, each with the watched symbol
// it was subscribed for. Looked up by the key a parsed frame carries, without a copy.
using SubscriptionMap =
    std::unordered_map<std::string, model::SharedText, KeyHash, std::equal_to<>>;

// Enters every symbol of the list whose key is not subscribed yet into the map and returns
// the texts that subscribe those keys; none when no key is new. Keys enter the map before
// their texts are written: a failed write ends the connection, and the map with it.
std::vector<std::string> diff_subscriptions(const VenueProtocol& protocol, SubscriptionMap& map,
                                            const model::FeedSymbols& symbols);

// Removes every key whose symbol left the list. Nothing is sent to the exchange: the feed
// never unsubscribes, it only drops the quotes of keys no longer in the map.
void forget_unwatched(const VenueProtocol& protocol, SubscriptionMap& map,
                      const model::FeedSymbols& symbols);

}  // namespace kelvaro::feeds
