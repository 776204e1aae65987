#include "feeds/subscriptions.hpp"

#include <unordered_set>

namespace kelvaro::feeds {

std::vector<std::string> diff_subscriptions(const VenueProtocol& protocol, SubscriptionMap& map,
                                            const model::FeedSymbols& symbols) {
  std::vector<std::string> new_keys;
  for (const model::SharedText& symbol : symbols) {
    std::string key = protocol.stream_key(symbol.view());
    if (map.contains(key)) continue;
    map.emplace(key, symbol);
    new_keys.push_back(std::move(key));
  }
  if (new_keys.empty()) return {};
  return protocol.subscribe_messages(new_keys);
}

void forget_unwatched(const VenueProtocol& protocol, SubscriptionMap& map,
                      const model::FeedSymbols& symbols) {
  std::unordered_set<std::string, KeyHash, std::equal_to<>> wanted;
  for (const model::SharedText& symbol : symbols) wanted.insert(protocol.stream_key(symbol.view()));
  std::erase_if(map, [&wanted](const auto& entry) { return !wanted.contains(entry.first); });
}

}  // namespace kelvaro::feeds
