/*
 * Stores connections and back-offs in two vectors that share an index. The first shrinks as
 * trailing places close, while the second only grows.
 */
#include "feeds/connection_places.hpp"

#include <algorithm>
#include <utility>

namespace kelvaro::feeds {

Share* ConnectionPlaces::open_at(std::size_t index) {
  if (index >= shares_.size() || !shares_[index]) return nullptr;
  return &*shares_[index];
}

Share* ConnectionPlaces::sender_of(std::uint64_t connection) {
  const auto share = std::ranges::find_if(shares_, [connection](const std::optional<Share>& each) {
    return each && each->id == connection;
  });
  return share == shares_.end() ? nullptr : &**share;
}

std::shared_ptr<Backoff> ConnectionPlaces::backoff_at(std::size_t index) {
  if (backoffs_.size() <= index) backoffs_.resize(index + 1);
  if (!backoffs_[index]) backoffs_[index] = std::make_shared<Backoff>(settings_);
  return backoffs_[index];
}

Share& ConnectionPlaces::open(std::size_t index,
                              platform::async::LatestWriter<model::FeedSymbols> list) {
  // Growing may move every Share, so pointers and references from earlier calls must not be used
  // after opening another place.
  if (shares_.size() <= index) shares_.resize(index + 1);
  return shares_[index].emplace(
      Share{.id = next_id_++, .list = std::move(list), .symbols = {}, .state = std::nullopt});
}

void ConnectionPlaces::close(std::size_t index) {
  // Emptying a middle place keeps the later indexes valid; only the tail is trimmed. With places 0
  // and 2 open, closing 2 leaves size 1.
  if (index < shares_.size()) shares_[index].reset();
  while (!shares_.empty() && !shares_.back()) shares_.pop_back();
}

void ConnectionPlaces::close_all() {
  shares_.clear();
}

}  // namespace kelvaro::feeds
