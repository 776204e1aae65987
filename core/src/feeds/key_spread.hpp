#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "feeds/subscriptions.hpp"
#include "feeds/venue_protocol.hpp"
#include "model/symbol_sets.hpp"

namespace kelvaro::feeds {

// Which of a feed's connections subscribes each watched key. The feed never unsubscribes, so
// every key a connection was given keeps its place there while the connection lasts, watched
// or not: a connection is given at most `per_connection` keys in all. A key goes back to the
// connection it was given to before, else to the first connection with a free place, else to
// a new one. A connection left without watched keys is closed, and all of its places come
// free: the next connection at its index starts without any key.
class KeySpread final {
 public:
  // None: one connection takes every key.
  explicit KeySpread(std::optional<std::size_t> per_connection);

  // The watched symbols of each connection, in list order, by connection index; an empty list
  // for a closed connection, and no list past the last open one.
  std::vector<model::FeedSymbols> spread(const VenueProtocol& protocol,
                                         const model::FeedSymbols& symbols);

 private:
  std::size_t connection_for(const std::string& key);
  void close_unwatched(const std::vector<model::FeedSymbols>& lists);

  std::optional<std::size_t> per_connection_;
  std::vector<KeySet> given_;
};

}  // namespace kelvaro::feeds
