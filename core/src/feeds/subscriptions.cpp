/*
 * Keeps the keys wanted on one connection in step with the watched list. diff_subscriptions only
 * adds keys and forget_unwatched only removes them, so a full update takes both.
 */
#include "feeds/subscriptions.hpp"

namespace kelvaro::feeds {

std::vector<std::string> diff_subscriptions(const VenueProtocol& protocol,
                                            Subscriptions& subscriptions,
                                            const model::FeedSymbols& symbols) {
  std::vector<std::string> new_keys;
  for (const model::SharedText& symbol : symbols) {
    std::string key = protocol.stream_key(symbol.view());
    if (subscriptions.wanted.contains(key)) continue;
    // Copied, because the key is still needed below; of two symbols with one key, the first keeps
    // the entry.
    subscriptions.wanted.emplace(key, symbol);
    // A key watched again after being forgotten is already in the set, so it re-enters the wanted
    // map without a second text.
    if (subscriptions.subscribed.insert(key).second) new_keys.push_back(std::move(key));
  }
  if (new_keys.empty()) return {};
  return protocol.subscribe_messages(new_keys);
}

void forget_unwatched(const VenueProtocol& protocol, Subscriptions& subscriptions,
                      const model::FeedSymbols& symbols) {
  KeySet wanted;
  for (const model::SharedText& symbol : symbols) wanted.insert(protocol.stream_key(symbol.view()));
  std::erase_if(subscriptions.wanted,
                [&wanted](const auto& entry) { return !wanted.contains(entry.first); });
}

}  // namespace kelvaro::feeds
