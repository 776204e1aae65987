#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/async/waker.hpp"

namespace kelvaro::platform::async {

// A source that a Selector can wait on. select_take() takes the source's next value only when one
// is ready, so a source that is not served loses nothing. select_watch() asks the source to
// notify the waker when it may have become ready (or to set a wake-up instant), and
// select_unwatch() withdraws that before the waker goes away. All three are called from the
// coroutine that owns the source.
template <class S>
concept Selectable = requires(S& source, Waker& waker) {
  typename S::Ready;
  { source.select_take() } -> std::same_as<std::optional<typename S::Ready>>;
  source.select_watch(waker);
  source.select_unwatch(waker);
};

namespace detail {

// Keeps the waker registered with every source for as long as the wait lasts.
template <Selectable... S>
class Watching final {
 public:
  Watching(Waker& waker, S&... sources) : waker_(waker), sources_(sources...) {
    waker_.forget_wake_at();  // instants of an earlier wait on the same waker
    std::apply([this](auto&... each) { (each.select_watch(waker_), ...); }, sources_);
  }
  ~Watching() {
    std::apply([this](auto&... each) { (each.select_unwatch(waker_), ...); }, sources_);
  }
  Watching(const Watching&) = delete;
  Watching& operator=(const Watching&) = delete;

 private:
  Waker& waker_;
  std::tuple<S&...> sources_;
};

// Calls take() until it yields a value, sleeping on the waker between tries.
template <class Take, Selectable... S>
auto wait_until_taken(Take take, Waker& waker, S&... sources)
    -> asio::awaitable<typename decltype(take())::value_type> {
  Watching<S...> watching(waker, sources...);
  for (;;) {
    if (auto value = take()) co_return std::move(*value);
    co_await waker.wait();
  }
}

// Tries the sources in cyclic order from `first` and takes from the first ready one only.
template <Selectable... S, std::size_t... I>
std::optional<std::variant<typename S::Ready...>> take_first_ready(std::size_t first,
                                                                   std::index_sequence<I...>,
                                                                   S&... sources) {
  constexpr std::size_t count = sizeof...(S);
  std::optional<std::variant<typename S::Ready...>> served;
  auto try_source = [&served](auto index, auto& source) {
    if (auto value = source.select_take())
      served.emplace(std::in_place_index<index>, *std::move(value));
    return served.has_value();
  };
  for (std::size_t step = 0; step < count && !served; ++step) {
    const std::size_t position = (first + step) % count;
    ((position == I && try_source(std::integral_constant<std::size_t, I>{}, sources)) || ...);
  }
  return served;
}

}  // namespace detail

// Waits, over and over, until one of the sources is ready and serves exactly that one: the
// result holds the index of the source served (variant index) and its value. Each time the
// sources are examined the scan starts at a source picked at random, so a busy source cannot
// starve the others; sources that are not served keep their values for a later turn. It
// keeps its random start and its waker from wait to wait, so that a wait sets up nothing and
// the waker's one timer is set again only when an earlier instant is due; a wait that finds a
// source ready at once does not touch the waker at all, which keeps a busy loop cheap.
//
// Sources: a Receiver (ready with its next value, or with nothing once closed), a
// LatestReader (a change: true, or false once the writer is gone), an Interval or a Deadline
// (the due instant), a TypedInterval (its own tick type). Give every source a Ready type of
// its own and serve each with its own handler:
//
//   auto served = co_await selector.select(feed_events, snapshot_tick);
//   std::visit([&](auto& ready) { serve(ready); }, served);
//
//   void serve(std::optional<FeedEvent>& event);  // nothing once every feed is gone
//   void serve(SnapshotTick tick);
class Selector final {
 public:
  explicit Selector(const asio::any_io_executor& executor)
      : Selector(executor, std::random_device{}()) {}
  // The same random starts on every run, for a test that must repeat its order.
  Selector(const asio::any_io_executor& executor, std::uint_fast32_t seed)
      : waker_(executor), rng_(seed) {}

  template <Selectable... S>
  requires(sizeof...(S) >
           0) asio::awaitable<std::variant<typename S::Ready...>> select(S&... sources) {
    if (auto served = take_one_ready(sources...)) co_return std::move(*served);
    co_return co_await detail::wait_until_taken(
        [this, &sources...] { return take_one_ready(sources...); }, waker_, sources...);
  }

 private:
  template <Selectable... S>
  std::optional<std::variant<typename S::Ready...>> take_one_ready(S&... sources) {
    std::uniform_int_distribution<std::size_t> pick(0, sizeof...(S) - 1);
    return detail::take_first_ready(pick(rng_), std::index_sequence_for<S...>{}, sources...);
  }

  Waker waker_;
  std::minstd_rand rng_;
};

// Waits for the next value of one source.
template <Selectable S>
asio::awaitable<typename S::Ready> next_ready(S& source) {
  if (auto value = source.select_take()) co_return std::move(*value);
  Waker waker(co_await asio::this_coro::executor);
  co_return co_await detail::wait_until_taken([&source] { return source.select_take(); }, waker,
                                              source);
}

}  // namespace kelvaro::platform::async
