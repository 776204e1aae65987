#include "feeds/feed_loop.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "feeds/combined_state.hpp"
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
model::FeedEvent status_event(ConnState state, model::Venue venue) {
  return model::FeedStatus{state, venue};
}

using ReportQueue = std::pair<platform::async::Sender<ConnectionReport>,
                              platform::async::Receiver<ConnectionReport>>;

// The feed of one exchange: it gives each of its connections the watched symbols whose keys
// that connection subscribes, opens a connection when the keys need one more, and passes the
// connections' combined state on to the engine. The connections deliver their quotes
// themselves.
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
        reports_sender_(std::move(reports.first)),
        reports_(std::move(reports.second)) {}

  // Follows the list until its writer is gone or the engine stops reading. Then each
  // connection's list loses its writer as well, and the feed ends when every connection has.
  asio::awaitable<void> run() {
    executor_ = co_await asio::this_coro::executor;
    if (const Result<Flow> started = co_await follow_list();
        started && *started == Flow::Continue) {
      platform::async::Selector selector(executor_);
      const Result<void> served = co_await platform::async::serve_until_ended(
          selector, *this, platform::async::Turns::BackToBack, symbols_, reports_);
      static_cast<void>(served);  // no serve fails
    }
    shares_.clear();
    reports_sender_.reset();
    while (std::optional<ConnectionReport> report = co_await reports_.recv()) {
      if (report->state) states_.set_state(report->connection, *report->state);
      co_await pass_on_change();
    }
  }

  // A change of the list, or false: its writer is gone.
  asio::awaitable<Result<Flow>> serve(bool symbols_changed) {
    if (!symbols_changed) co_return Flow::Ended;
    co_return co_await follow_list();
  }

  // The feed keeps a sender of its own while it follows the list, so the queue stays open.
  asio::awaitable<Result<Flow>> serve(std::optional<ConnectionReport>& report) {
    if (!report) co_return Flow::Ended;
    if (!report->state) co_return events_.is_closed() ? Flow::Ended : Flow::Continue;
    states_.set_state(report->connection, *report->state);
    co_return co_await pass_on_change();
  }

 private:
  // Every connection gets its new list, even one that did not change, as a lone connection
  // hears of every change.
  asio::awaitable<Result<Flow>> follow_list() {
    std::vector<model::FeedSymbols> lists =
        spread_.spread(*protocol_, symbols_.current_and_mark_seen());
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (i == shares_.size()) open_connection();
      states_.set_watching(i, !lists[i].empty());
      shares_[i].replace(std::move(lists[i]));
    }
    co_return co_await pass_on_change();
  }

  void open_connection() {
    const std::size_t index = shares_.size();
    auto [writer, reader] = platform::async::latest<model::FeedSymbols>({});
    shares_.push_back(std::move(writer));
    states_.add_connection();
    connection_count_->store(shares_.size());
    platform::async::spawn_detached(executor_, run_feed_connection(ConnectionSetup{
                                                   .protocol = protocol_->fresh_copy(),
                                                   .symbols = std::move(reader),
                                                   .events = events_,
                                                   .reports = *reports_sender_,
                                                   .index = index,
                                                   .connection_count = connection_count_,
                                                   .settings = settings_,
                                               }));
  }

  // Ended: nobody reads the engine's queue any more.
  asio::awaitable<Result<Flow>> pass_on_change() {
    const std::optional<ConnState> changed = states_.take_change();
    if (!changed || events_.is_closed()) co_return Flow::Continue;
    const bool sent = co_await events_.send(status_event(*changed, protocol_->venue()));
    co_return sent ? Flow::Continue : Flow::Ended;
  }

  std::unique_ptr<VenueProtocol> protocol_;  // for the keys; each connection has its own
  platform::async::LatestReader<model::FeedSymbols> symbols_;
  platform::async::Sender<model::FeedEvent> events_;
  FeedSettings settings_;
  KeySpread spread_;
  CombinedState states_;
  asio::any_io_executor executor_;
  // The lists of the connections, by index.
  std::vector<platform::async::LatestWriter<model::FeedSymbols>> shares_;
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
