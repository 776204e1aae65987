#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "feeds/backoff.hpp"
#include "feeds/feed_settings.hpp"
#include "model/feed_event.hpp"
#include "model/symbol_sets.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::feeds {

// One open connection of a feed, as the feed sees it.
struct Share {
  std::uint64_t id = 0;  // the number its reports carry
  platform::async::LatestWriter<model::FeedSymbols> list;
  model::FeedSymbols symbols;  // what `list` holds
  // What the connection reported last; none before its first report.
  std::optional<model::ConnState> state;
};

// The places of one feed's connections, by index. A place holds its open connection, if any,
// and the back-off its connections have reached: a connection opened in the place of a
// closed one goes on from there, so that a list emptied and filled again never brings an
// exchange that refuses the feed attempts at the first wait again.
//
// Every connection gets a number that no other connection of the feed had before, so that a
// report that a closed connection sent late finds no connection, not even the one that took
// its place: that one's symbols must hear only its own state.
class ConnectionPlaces final {
 public:
  explicit ConnectionPlaces(const FeedSettings& settings) : settings_(settings) {}

  // The places up to the last open one.
  std::size_t size() const { return shares_.size(); }
  // The open connection at `index`; null when its place is closed or past the last.
  Share* open_at(std::size_t index);
  // The open connection that sent a report; null when it has been closed.
  Share* sender_of(std::uint64_t connection);
  // The back-off of the connections at `index`, made at the first wait when none had it.
  std::shared_ptr<Backoff> backoff_at(std::size_t index);

  // A new connection in the closed place at `index`, with a number of its own.
  Share& open(std::size_t index, platform::async::LatestWriter<model::FeedSymbols> list);
  // Ends the place's connection, if any, by dropping its list's writer; its back-off stays.
  void close(std::size_t index);
  void close_all();

 private:
  FeedSettings settings_;
  std::vector<std::optional<Share>> shares_;
  std::vector<std::shared_ptr<Backoff>> backoffs_;  // kept past the last open place
  std::uint64_t next_id_ = 0;
};

}  // namespace kelvaro::feeds
