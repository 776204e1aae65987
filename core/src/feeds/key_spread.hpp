#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "feeds/subscriptions.hpp"
#include "feeds/venue_protocol.hpp"
#include "model/symbol_sets.hpp"

namespace kelvaro::feeds {

// Which of a feed's connections subscribes each watched key. The feed never unsubscribes, so
// every key a connection was given keeps its place there, watched or not: a connection is
// given at most `per_connection` keys in all. A key goes back to the connection it was given
// to before, else to the first connection with a free place, else to a new one. Connections
// are never taken away, so each keeps its index for the feed's life.
class KeySpread final {
 public:
  // None: one connection takes every key.
  explicit KeySpread(std::optional<std::size_t> per_connection);

  // The watched symbols of each connection, in list order, by connection index; as many
  // lists as connections so far, none before the first key.
  std::vector<model::FeedSymbols> spread(const VenueProtocol& protocol,
                                         const model::FeedSymbols& symbols);

 private:
  std::size_t connection_for(const std::string& key);

  std::optional<std::size_t> per_connection_;
  std::vector<std::unordered_set<std::string, KeyHash, std::equal_to<>>> given_;
};

}  // namespace kelvaro::feeds
