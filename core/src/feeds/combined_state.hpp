#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "model/venue.hpp"

namespace kelvaro::feeds {

// The one connection state that a feed of several connections reports: Connected only while
// every connection with watched keys is connected, so no quote is taken as live while the
// connection of some watched key is down; Reconnecting while one of them is lost; Connecting
// otherwise. A connection without watched keys does not count, unless none has any: then all
// count, and a lone connection reports exactly as it would by itself.
class CombinedState final {
 public:
  // A connection joins, as Connecting, without watched keys.
  void add_connection();
  void set_state(std::size_t connection, model::ConnState state);
  void set_watching(std::size_t connection, bool watching);

  // The combined state, when it differs from the one taken last; nothing before the first
  // connection.
  std::optional<model::ConnState> take_change();

 private:
  struct Member {
    model::ConnState state = model::ConnState::Connecting;
    bool watching = false;
  };

  std::optional<model::ConnState> combined() const;

  std::vector<Member> connections_;
  std::optional<model::ConnState> taken_;
};

}  // namespace kelvaro::feeds
