#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

// The keys of one connection that are still wanted, each with the watched symbol it is
// wanted for. Looked up by the key a parsed frame carries, without a copy.
using SubscriptionMap =
    std::unordered_map<std::string, model::SharedText, KeyHash, std::equal_to<>>;

// The keys of one connection: every key subscribed on it, and those of them still wanted.
// The feed never unsubscribes, so a key stays subscribed until the connection ends.
struct Subscriptions {
  SubscriptionMap wanted;
  KeySet subscribed;
};

// Enters every symbol of the list whose key is not wanted yet into the wanted map and returns
// the texts that subscribe those of them not subscribed on this connection before; none when
// no key is new. Keys enter before their texts are written: a failed write ends the
// connection, and its subscriptions with it.
std::vector<std::string> diff_subscriptions(const VenueProtocol& protocol,
                                            Subscriptions& subscriptions,
                                            const model::FeedSymbols& symbols);

// Removes every key whose symbol left the list from the wanted map, so that its quotes are
// dropped. Nothing is sent to the exchange: the key stays subscribed.
void forget_unwatched(const VenueProtocol& protocol, Subscriptions& subscriptions,
                      const model::FeedSymbols& symbols);

}  // namespace kelvaro::feeds
