#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feeds/feed_loop.hpp"
#include "platform/async/runtime.hpp"

namespace kelvaro::test_support {

// A short text per event, so that tests compare whole sequences: "Connecting", "Connected",
// "Reconnecting", and "BTC 1.5/1.75" for a quote of BTC.
std::string describe(const model::FeedEvent& event);

// Runs one websocket feed on a two-worker runtime, as the program does, with the test in the
// market engine's place: it publishes the symbol list and reads the events.
class FeedRun final {
 public:
  FeedRun(std::unique_ptr<feeds::VenueProtocol> protocol, feeds::FeedSettings settings,
          const std::vector<std::string>& symbols = {});
  ~FeedRun();
  FeedRun(const FeedRun&) = delete;
  FeedRun& operator=(const FeedRun&) = delete;

  // Replaces the list of feed_symbols. As the engine does, a symbol that stays keeps its
  // text, and one that joins gets a new one.
  void publish(const std::vector<std::string>& symbols);
  // The texts last published, which quotes must carry back.
  const model::FeedSymbols& published() const { return published_; }

  // The next event, waiting up to kFakeWait; nothing if none came.
  std::optional<model::FeedEvent> next_event();
  // describe() of the next `count` events; "none" in place of each that never came.
  std::vector<std::string> next_events(std::size_t count);
  // An event that is waiting now, without waiting for one.
  std::optional<model::FeedEvent> try_next_event();

  // The engine is gone: the reader of feed_events, or the writer of feed_symbols.
  void drop_events();
  void drop_symbols_writer();

  // Waits up to kFakeWait for the feed task to return.
  bool wait_ended();

 private:
  std::optional<platform::async::LatestWriter<model::FeedSymbols>> symbols_;
  std::optional<platform::async::Receiver<model::FeedEvent>> events_;
  model::FeedSymbols published_;
  std::future<void> ended_;
  std::unique_ptr<platform::async::Runtime> runtime_;
};

}  // namespace kelvaro::test_support
