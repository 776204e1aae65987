/*
 * Spreads a symbol list over connections, keeping in given_ the keys each one holds between calls.
 * Symbols are placed first and connections left without any are cleared afterwards, so places
 * freed in one call serve only the next.
 */
#include "feeds/key_spread.hpp"

namespace kelvaro::feeds {

KeySpread::KeySpread(std::optional<std::size_t> per_connection) : per_connection_(per_connection) {}

std::vector<model::FeedSymbols> KeySpread::spread(const VenueProtocol& protocol,
                                                  const model::FeedSymbols& symbols) {
  std::vector<model::FeedSymbols> lists(given_.size());
  for (const model::SharedText& symbol : symbols) {
    const std::size_t connection = connection_for(protocol.stream_key(symbol.view()));
    lists.resize(given_.size());
    lists[connection].push_back(symbol);
  }
  close_unwatched(lists);
  // Drops the lists of trailing connections that closing just removed.
  lists.resize(given_.size());
  return lists;
}

std::size_t KeySpread::connection_for(const std::string& key) {
  // All connections are searched before a free place is taken; otherwise a key held by connection
  // 1 could be subscribed again on connection 0.
  for (std::size_t i = 0; i < given_.size(); ++i)
    if (given_[i].contains(key)) return i;
  for (std::size_t i = 0; i < given_.size(); ++i) {
    if (!per_connection_ || given_[i].size() < *per_connection_) {
      given_[i].insert(key);
      return i;
    }
  }
  given_.emplace_back().insert(key);
  return given_.size() - 1;
}

void KeySpread::close_unwatched(const std::vector<model::FeedSymbols>& lists) {
  for (std::size_t i = 0; i < lists.size(); ++i)
    if (lists[i].empty()) given_[i].clear();
  while (!given_.empty() && given_.back().empty()) given_.pop_back();
}

}  // namespace kelvaro::feeds
