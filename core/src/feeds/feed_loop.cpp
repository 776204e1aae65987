#include "feeds/feed_loop.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "feeds/connection_places.hpp"
#include "feeds/feed_connection.hpp"
#include "feeds/key_spread.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/serve_loop.hpp"
#include "platform/error.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using model::ConnState;
using platform::Result;
using platform::async::Flow;

// Room for a burst of reports from several connections; a connection that finds it full
// waits, as it would for the engine's queue.
constexpr std::size_t kReportsCapacity = 16;

// Made by a function, not braced in place: g++ 12 destroys a braced temporary inside a
// co_await expression twice.
model::FeedEvent status_event(ConnState state, model::Venue venue, model::FeedSymbols symbols) {
  return model::FeedStatus{state, venue, std::move(symbols)};
}

// The symbols of `now` that are not the very texts of `before`: the engine made each of them
// anew when it added the symbol, so none has heard of its connection yet, even one whose
// text it had watched before.
model::FeedSymbols joined(const model::FeedSymbols& before, const model::FeedSymbols& now) {
  std::unordered_set<const std::string*> known;
  for (const model::SharedText& symbol : before) known.insert(&symbol.str());
  model::FeedSymbols added;
  for (const model::SharedText& symbol : now)
    if (!known.contains(&symbol.str())) added.push_back(symbol);
  return added;
}

using ReportQueue = std::pair<platform::async::Sender<ConnectionReport>,
                              platform::async::Receiver<ConnectionReport>>;

// The feed of one exchange: it gives each of its connections the watched symbols whose keys
// that connection subscribes, opens a connection when the keys need one more, closes one that
// is left without watched symbols, and passes each connection's state on to the engine for
// that connection's symbols. The connections deliver their quotes themselves.
class SpreadFeed final {
 public:
  SpreadFeed(std::unique_ptr<VenueProtocol> protocol,
             platform::async::LatestReader<model::FeedSymbols> symbols,
             platform::async::Sender<model::FeedEvent> events, const FeedSettings& settings,
             ReportQueue reports)
      : protocol_(std::move(protocol)),
        symbols_(std::move(symbols)),
        events_(std::move(events)),
        settings_(settings),
        spread_(protocol_->subscriptions_per_connection()),
        places_(settings),
        reports_sender_(std::move(reports.first)),
        reports_(std::move(reports.second)) {}

  // Follows the list until its writer is gone or the engine stops reading. Then every
  // connection is closed, and the feed ends when every connection has.
  asio::awaitable<void> run() {
    executor_ = co_await asio::this_coro::executor;
    if (const Result<Flow> started = co_await follow_list();
        started && *started == Flow::Continue) {
      platform::async::Selector selector(executor_);
      const Result<void> served = co_await platform::async::serve_until_ended(
          selector, *this, platform::async::Turns::BackToBack, symbols_, reports_);
      static_cast<void>(served);  // no serve fails
    }
    places_.close_all();
    reports_sender_.reset();
    // The queue closes once the last connection has ended and dropped its sender; what they
    // report meanwhile concerns no watched symbol.
    while (co_await reports_.recv()) {
    }
  }

  // A change of the list, or false: its writer is gone.
  asio::awaitable<Result<Flow>> serve(bool symbols_changed) {
    if (!symbols_changed) co_return Flow::Ended;
    co_return co_await follow_list();
  }

  // The feed keeps a sender of its own while it follows the list, so the queue stays open. A
  // report of a connection the feed has closed changes nothing.
  asio::awaitable<Result<Flow>> serve(std::optional<ConnectionReport>& report) {
    if (!report) co_return Flow::Ended;
    if (!report->state) co_return events_.is_closed() ? Flow::Ended : Flow::Continue;
    Share* share = places_.sender_of(report->connection);
    if (share == nullptr) co_return Flow::Continue;
    share->state = report->state;
    co_return co_await pass_on(*share, share->symbols);
  }

 private:
  // The symbols that join a connection hear its state before the connection subscribes
  // them, so that none of their quotes comes before it.
  asio::awaitable<Result<Flow>> follow_list() {
    std::vector<model::FeedSymbols> lists =
        spread_.spread(*protocol_, symbols_.current_and_mark_seen());
    const std::size_t places = std::max(places_.size(), lists.size());
    for (std::size_t i = 0; i < places; ++i) {
      model::FeedSymbols list = i < lists.size() ? std::move(lists[i]) : model::FeedSymbols{};
      if (list.empty()) {
        places_.close(i);  // its connection ends without a word: nothing of it is watched
        continue;
      }
      Share* share = places_.open_at(i);
      if (share == nullptr) share = &open_connection(i);
      const model::FeedSymbols added = joined(share->symbols, list);
      share->symbols = list;
      if (const Result<Flow> told = co_await pass_on(*share, added); !told || *told == Flow::Ended)
        co_return told;
      share->list.replace(std::move(list));
    }
    connection_count_->store(places_.size());
    co_return Flow::Continue;
  }

  Share& open_connection(std::size_t index) {
    auto [writer, reader] = platform::async::latest<model::FeedSymbols>({});
    Share& share = places_.open(index, std::move(writer));
    connection_count_->store(std::max(connection_count_->load(), index + 1));
    platform::async::spawn_detached(executor_, run_feed_connection(ConnectionSetup{
                                                   .protocol = protocol_->fresh_copy(),
                                                   .symbols = std::move(reader),
                                                   .events = events_,
                                                   .reports = *reports_sender_,
                                                   .id = share.id,
                                                   .index = index,
                                                   .backoff = places_.backoff_at(index),
                                                   .connection_count = connection_count_,
                                                   .settings = settings_,
                                               }));
    return share;
  }

  // The connection's state, for `symbols` of its own. Ended: nobody reads the engine's queue
  // any more.
  asio::awaitable<Result<Flow>> pass_on(const Share& share, model::FeedSymbols symbols) {
    if (!share.state || symbols.empty() || events_.is_closed()) co_return Flow::Continue;
    const bool sent =
        co_await events_.send(status_event(*share.state, protocol_->venue(), std::move(symbols)));
    co_return sent ? Flow::Continue : Flow::Ended;
  }

  std::unique_ptr<VenueProtocol> protocol_;  // for the keys; each connection has its own
  platform::async::LatestReader<model::FeedSymbols> symbols_;
  platform::async::Sender<model::FeedEvent> events_;
  FeedSettings settings_;
  KeySpread spread_;
  asio::any_io_executor executor_;
  ConnectionPlaces places_;
  // How many places the connections take, for their names in warnings.
  std::shared_ptr<std::atomic<std::size_t>> connection_count_ =
      std::make_shared<std::atomic<std::size_t>>(0);
  std::optional<platform::async::Sender<ConnectionReport>> reports_sender_;
  platform::async::Receiver<ConnectionReport> reports_;
};

}  // namespace

asio::awaitable<void> run_venue_feed(std::unique_ptr<VenueProtocol> protocol,
                                     platform::async::LatestReader<model::FeedSymbols> symbols,
                                     platform::async::Sender<model::FeedEvent> events,
                                     FeedSettings settings) {
  SpreadFeed feed(std::move(protocol), std::move(symbols), std::move(events), settings,
                  platform::async::bounded<ConnectionReport>(kReportsCapacity));
  co_await feed.run();
}

}  // namespace kelvaro::feeds
