#include "feeds/feed_select.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <utility>

#include "platform/waker.hpp"

namespace kelvaro::feeds {
namespace {

namespace asio = boost::asio;
using platform::Instant;
using platform::Interval;
using platform::LatestReader;
using platform::Waker;
using platform::WebSocket;

constexpr int source_count = 3;

std::optional<FeedWakeup> take_frame(WebSocket& socket, Instant silence_until) {
  auto frame = socket.try_next_event();
  if (!frame || *frame) return FrameServed{std::move(frame)};
  if (platform::mono_now() >= silence_until) return FrameServed{std::nullopt};
  return std::nullopt;
}

std::optional<FeedWakeup> take_ping(Interval* ping) {
  if (ping == nullptr || !ping->select_take()) return std::nullopt;
  return PingServed{};
}

std::optional<FeedWakeup> take_symbols(LatestReader<model::FeedSymbols>& symbols) {
  const std::optional<bool> changed = symbols.select_take();
  if (!changed) return std::nullopt;
  return SymbolsServed{*changed};
}

std::optional<FeedWakeup> take_source(int source, WebSocket& socket, Instant silence_until,
                                      Interval* ping, LatestReader<model::FeedSymbols>& symbols) {
  switch (source) {
    case 0:
      return take_frame(socket, silence_until);
    case 1:
      return take_ping(ping);
    default:
      return take_symbols(symbols);
  }
}

// Keeps the waker registered with the timer and the list for as long as the wait lasts, also
// when the wait is cancelled.
class Watching final {
 public:
  Watching(Waker& waker, Interval* ping, LatestReader<model::FeedSymbols>& symbols)
      : waker_(waker), ping_(ping), symbols_(symbols) {
    if (ping_ != nullptr) ping_->select_watch(waker_);
    symbols_.select_watch(waker_);
  }
  ~Watching() {
    symbols_.select_unwatch(waker_);
    if (ping_ != nullptr) ping_->select_unwatch(waker_);
  }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  Waker& waker_;
  Interval* ping_;
  LatestReader<model::FeedSymbols>& symbols_;
};

// Returns once the silence limit or a ping tick is due or the list may have changed. Takes
// nothing, so cancelling it loses nothing.
asio::awaitable<void> wait_for_timers_or_symbols(Instant silence_until, Interval* ping,
                                                 LatestReader<model::FeedSymbols>& symbols) {
  Waker waker(co_await asio::this_coro::executor);
  waker.wake_at(silence_until);
  Watching watching(waker, ping, symbols);
  // A list replaced between the caller's look and the watch above woke nobody: look again.
  if (symbols.has_changed() || symbols.is_closed()) co_return;
  co_await waker.wait();
}

}  // namespace

asio::awaitable<FeedWakeup> feed_select(std::minstd_rand& rng, WebSocket& socket,
                                        Instant silence_until, Interval* ping,
                                        LatestReader<model::FeedSymbols>& symbols) {
  using namespace asio::experimental::awaitable_operators;
  std::uniform_int_distribution<int> pick(0, source_count - 1);
  for (;;) {
    const int first = pick(rng);
    for (int step = 0; step < source_count; ++step) {
      const int source = (first + step) % source_count;
      if (auto served = take_source(source, socket, silence_until, ping, symbols))
        co_return std::move(*served);
    }
    // Both waits only signal; the loop above takes what is ready.
    co_await (socket.wait_event() || wait_for_timers_or_symbols(silence_until, ping, symbols));
  }
}

}  // namespace kelvaro::feeds
