/*
 * Drives a Selector over bounded queues, a latest-value reader and an interval, and checks which
 * source each select serves. Coroutines do the selecting and write what they find into references
 * owned by the caller, while the plain test bodies fill the sources, run the coroutine with
 * block_on and assert afterwards. The event is a variant whose index is the source's position in
 * the select call, so index 1 means the second argument. The first two tests share one scenario of
 * 201 ready items; the others select a single time.
 */
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/async/channel.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/latest.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/timer.hpp"

namespace kelvaro::platform::async {
namespace {

using namespace std::chrono_literals;

struct Served {
  std::vector<int> first;
  std::vector<int> second;
  int changes = 0;
  // One variant index per turn, in serving order: 0 and 1 for the queues, 2 for the reader.
  std::vector<std::size_t> order;
};

asio::awaitable<void> serve_until_drained(Receiver<int>& first, Receiver<int>& second,
                                          LatestReader<int>& reader, Served& served) {
  Selector selector(co_await asio::this_coro::executor, 7);
  // Both conditions must be met, since 200 values may be taken while the change still waits, or
  // the reverse. 100 + 100 values and one change make 201 turns.
  while (served.first.size() + served.second.size() < 200 || served.changes == 0) {
    auto event = co_await selector.select(first, second, reader);
    served.order.push_back(event.index());
    switch (event.index()) {
      case 0:
        // Dereferenced unchecked: the caller keeps both senders alive until the loop is over, so
        // no queue closes meanwhile.
        served.first.push_back(*std::get<0>(event));
        break;
      case 1:
        served.second.push_back(*std::get<1>(event));
        break;
      case 2:
        ++served.changes;
        break;
    }
  }
}

std::vector<int> count_from(int start, int count) {
  std::vector<int> values;
  for (int value = start; value < start + count; ++value) values.push_back(value);
  return values;
}

// Two full queues and one unseen change, served until all is taken.
Served drain_three_ready_sources() {
  auto [first_tx, first_rx] = bounded<int>(100);
  auto [second_tx, second_rx] = bounded<int>(100);
  auto [writer, reader] = latest<int>(0);
  for (int value : count_from(0, 100)) EXPECT_TRUE(first_tx.try_send(value));
  for (int value : count_from(100, 100)) EXPECT_TRUE(second_tx.try_send(value));
  writer.replace(1);
  Served served;
  EXPECT_TRUE(block_on(serve_until_drained(first_rx, second_rx, reader, served)));
  return served;
}

// Every turn serves one source; the ones not served keep what they hold.
TEST(Select, LosesNothingWhenSeveralSourcesAreReady) {
  Served served = drain_three_ready_sources();
  EXPECT_EQ(served.first, count_from(0, 100));
  EXPECT_EQ(served.second, count_from(100, 100));
  EXPECT_EQ(served.changes, 1);
  EXPECT_EQ(served.order.size(), 201u);
}

// The random first source means no ready source waits for another to drain.
TEST(Select, ServesEveryReadySourceEarly) {
  Served served = drain_three_ready_sources();
  // Served strictly in argument order, source 1 would first appear at turn 101 and source 2 at
  // turn 201, both far outside these 20.
  std::vector<std::size_t> early(served.order.begin(), served.order.begin() + 20);
  for (std::size_t source : {0u, 1u, 2u})
    EXPECT_NE(std::find(early.begin(), early.end(), source), early.end()) << source;
}

asio::awaitable<void> select_once(Receiver<int>& first, Receiver<int>& second,
                                  LatestReader<int>& reader, Interval& interval,
                                  std::size_t& served, std::optional<int>& value) {
  Selector selector(co_await asio::this_coro::executor, 1);
  auto event = co_await selector.select(first, second, reader, interval);
  served = event.index();
  if (event.index() == 1) value = *std::get<1>(event);
}

TEST(Select, WakesWhenAnotherThreadSends) {
  // first_tx stays open and unused, because a closed queue also counts as ready and could be
  // served instead.
  auto [first_tx, first_rx] = bounded<int>(1);
  auto [second_tx, second_rx] = bounded<int>(1);
  auto [writer, reader] = latest<int>(0);
  // Its first tick is an hour away, so it cannot be what ends the select.
  Interval never(1h, MissedTick::Skip, mono_now() + 1h);
  // The pause lets the select go to sleep first, so the wake-up from a foreign thread is used.
  std::jthread sender([tx = std::move(second_tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(tx.try_send(42));
  });

  // 99 is no source's index, so a result that was never stored fails the check below.
  std::size_t served = 99;
  std::optional<int> value;
  ASSERT_TRUE(block_on(select_once(first_rx, second_rx, reader, never, served, value)));
  EXPECT_EQ(served, 1u);
  EXPECT_EQ(value, 42);
}

asio::awaitable<void> select_queue_or_tick(Receiver<int>& rx, Interval& interval,
                                           std::size_t& served, Instant& served_at) {
  Selector selector(co_await asio::this_coro::executor, 3);
  auto event = co_await selector.select(rx, interval);
  served = event.index();
  served_at = mono_now();
}

TEST(Select, ServesIntervalWhenItFallsDue) {
  auto [tx, rx] = bounded<int>(1);
  Interval interval(10ms, MissedTick::Skip, mono_now() + 10ms);
  // Read before the select, because serving the tick moves next_due forward, which the last check
  // relies on.
  const Instant due = interval.next_due();
  std::size_t served = 99;
  Instant served_at;
  ASSERT_TRUE(block_on(select_queue_or_tick(rx, interval, served, served_at)));
  EXPECT_EQ(served, 1u);
  EXPECT_GE(served_at, due);
  EXPECT_GT(interval.next_due(), due);
}

// Destroying the only sender closes the queue. That makes source 0 ready although no value was
// ever sent, while the interval is still an hour off.
TEST(Select, ClosedQueueIsReadyWithNothing) {
  auto [tx, rx] = bounded<int>(1);
  { Sender<int> gone(std::move(tx)); }
  Interval never(1h, MissedTick::Skip, mono_now() + 1h);
  std::size_t served = 99;
  Instant served_at;
  ASSERT_TRUE(block_on(select_queue_or_tick(rx, never, served, served_at)));
  EXPECT_EQ(served, 0u);
}

}  // namespace
}  // namespace kelvaro::platform::async
