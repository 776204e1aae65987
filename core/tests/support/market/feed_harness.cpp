/*
 * Runs a venue feed as a detached task on its own runtime and lets a synchronous test drive both
 * ends of it. Symbol lists go in through a latest-value writer, events come back through a bounded
 * channel, and a promise reports that the feed returned. Blocking reads carry a deadline, so a
 * silent feed yields an empty result instead of a hang. publish() needs the symbols writer, so it
 * must not follow drop_symbols_writer().
 */
#include "support/market/feed_harness.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "support/network/wss_fake.hpp"
#include "support/with_deadline.hpp"

namespace kelvaro::test_support {
namespace {

namespace asio = boost::asio;

model::FeedSymbols shared_texts(const std::vector<std::string>& symbols) {
  model::FeedSymbols list;
  for (const std::string& symbol : symbols) list.emplace_back(symbol);
  return list;
}

// Sharing ownership of the promise keeps it alive in this coroutine's frame after the FeedRun
// constructor has returned.
asio::awaitable<void> run_then_signal(asio::awaitable<void> feed,
                                      std::shared_ptr<std::promise<void>> ended) {
  co_await std::move(feed);
  ended->set_value();
}

// The result leaves through `received`, which stays empty if the deadline passes. Both referenced
// objects must outlive the coroutine, as they do while next_event() blocks on it.
asio::awaitable<void> receive_within(platform::async::Receiver<model::FeedEvent>& events,
                                     std::optional<model::FeedEvent>& received) {
  auto event = co_await test_support::with_deadline(events.recv(), kFakeWait);
  if (event) received = std::move(*event);
}

}  // namespace

std::string describe(const model::FeedEvent& event) {
  if (const auto* status = std::get_if<model::FeedStatus>(&event)) {
    switch (status->state) {
      case model::ConnState::Connecting:
        return "Connecting";
      case model::ConnState::Connected:
        return "Connected";
      case model::ConnState::Reconnecting:
        return "Reconnecting";
    }
  }
  const auto& quote = std::get<model::FeedQuote>(event);
  return fmt::format("{} {}/{}", quote.symbol.view(), quote.quote.bid, quote.quote.ask);
}

FeedRun::FeedRun(std::unique_ptr<feeds::VenueProtocol> protocol, feeds::FeedSettings settings,
                 const std::vector<std::string>& symbols)
    : published_(shared_texts(symbols)) {
  auto [symbols_writer, symbols_reader] = platform::async::latest<model::FeedSymbols>(published_);
  auto [events_sender, events_receiver] =
      platform::async::bounded<model::FeedEvent>(model::kFeedEventsCapacity);
  symbols_.emplace(std::move(symbols_writer));
  events_.emplace(std::move(events_receiver));
  auto runtime = platform::async::Runtime::start(2);
  if (!runtime) throw std::runtime_error(runtime.error().full());
  runtime_ = std::move(*runtime);
  auto ended = std::make_shared<std::promise<void>>();
  ended_ = ended->get_future();
  platform::async::spawn_detached(
      runtime_->executor(),
      run_then_signal(feeds::run_venue_feed(std::move(protocol), std::move(symbols_reader),
                                            std::move(events_sender), settings),
                      ended));
}

// The tasks go first, with the connections and channel ends they own.
FeedRun::~FeedRun() {
  runtime_.reset();
}

void FeedRun::publish(const std::vector<std::string>& symbols) {
  model::FeedSymbols list;
  for (const std::string& symbol : symbols) {
    // The search is in the old list: with BTC and ETH published, a call with ETH and SOL reuses
    // the text of ETH and creates one for SOL.
    const auto kept = std::ranges::find_if(
        published_, [&symbol](const model::SharedText& old) { return old == symbol; });
    list.push_back(kept != published_.end() ? *kept : model::SharedText(symbol));
  }
  // Replaced only after the loop, because the lookups above read the old list.
  published_ = std::move(list);
  symbols_->replace(published_);
}

std::optional<model::FeedEvent> FeedRun::next_event() {
  std::optional<model::FeedEvent> received;
  if (!events_) return received;
  if (!platform::async::block_on(receive_within(*events_, received))) return std::nullopt;
  return received;
}

// The result has exactly `count` texts. Each missing event can cost a full kFakeWait, so asking a
// silent feed for 3 events can take three waits.
std::vector<std::string> FeedRun::next_events(std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < count; ++i) {
    auto event = next_event();
    texts.push_back(event ? describe(*event) : "none");
  }
  return texts;
}

std::optional<model::FeedEvent> FeedRun::try_next_event() {
  if (!events_) return std::nullopt;
  auto event = events_->try_recv();
  if (!event) return std::nullopt;
  return std::move(*event);
}

void FeedRun::drop_events() {
  events_.reset();
}

void FeedRun::drop_symbols_writer() {
  symbols_.reset();
}

bool FeedRun::wait_ended() {
  return ended_.wait_for(kFakeWait) == std::future_status::ready;
}

}  // namespace kelvaro::test_support
