/*
 * Folds the states of several connections into one. The setters only record; take_change() folds
 * afresh, so a state that came and went between two calls is never reported.
 */
#include "feeds/combined_state.hpp"

#include <algorithm>

namespace kelvaro::feeds {

using model::ConnState;

void CombinedState::add_connection() {
  connections_.emplace_back();
}

void CombinedState::set_state(std::size_t connection, ConnState state) {
  connections_.at(connection).state = state;
}

void CombinedState::set_watching(std::size_t connection, bool watching) {
  connections_.at(connection).watching = watching;
}

std::optional<ConnState> CombinedState::take_change() {
  const std::optional<ConnState> now = combined();
  if (!now || now == taken_) return std::nullopt;
  taken_ = now;
  return now;
}

std::optional<ConnState> CombinedState::combined() const {
  if (connections_.empty()) return std::nullopt;
  const bool any_watching = std::ranges::any_of(connections_, &Member::watching);
  bool lost = false;
  // Starting from true is sound because at least one member is counted below. With watched members
  // Connected, Reconnecting and Connecting it turns false, lost turns true, and the result is
  // Reconnecting.
  bool all_connected = true;
  for (const Member& member : connections_) {
    if (any_watching && !member.watching) continue;
    lost = lost || member.state == ConnState::Reconnecting;
    all_connected = all_connected && member.state == ConnState::Connected;
  }
  if (all_connected) return ConnState::Connected;
  return lost ? ConnState::Reconnecting : ConnState::Connecting;
}

}  // namespace kelvaro::feeds
