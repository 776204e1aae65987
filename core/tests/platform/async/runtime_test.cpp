#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/async/channel.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/timer.hpp"

namespace kelvaro::platform::async {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RefusesZeroWorkers) {
  auto runtime = Runtime::start(0);
  ASSERT_FALSE(runtime);
  EXPECT_EQ(runtime.error().full(), "a runtime needs at least one worker thread");
}

asio::awaitable<void> fail_with(const char* message) {
  co_await sleep(0ms);
  throw std::runtime_error(message);
}

TEST(BlockOn, TurnsAnExceptionIntoTheError) {
  Result<void> outcome = block_on(fail_with("engine broke"));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().full(), "engine broke");
}

asio::awaitable<void> send_one(Sender<int> tx, int value) {
  static_cast<void>(co_await tx.send(value));
}

asio::awaitable<void> receive_one(Receiver<int>& rx, std::optional<int>& value) {
  value = co_await rx.recv();
}

// A task that fails does not take the program or the other tasks with it.
TEST(SpawnDetached, FailingTaskLeavesTheOthersRunning) {
  auto runtime = Runtime::start(2);
  ASSERT_TRUE(runtime);
  auto [tx, rx] = bounded<int>(1);
  spawn_detached((*runtime)->executor(), fail_with("feed broke"));
  spawn_detached((*runtime)->executor(), send_one(std::move(tx), 5));
  std::optional<int> value;
  ASSERT_TRUE(block_on(receive_one(rx, value)));
  EXPECT_EQ(value, 5);
}

asio::awaitable<void> hold_sender_and_sleep(Sender<int> tx) {
  co_await sleep(1h);
  static_cast<void>(tx.try_send(1));
}

asio::awaitable<void> send_into_full_queue(Sender<int> tx) {
  static_cast<void>(co_await tx.send(2));
}

// A task on a strand gets that very strand back; a plain executor gets a new strand of its
// context each time; an executor of something other than an io_context is refused.
TEST(StrandOn, KeepsAStrandAndMakesOneForAPlainExecutor) {
  auto runtime = Runtime::start(2);
  ASSERT_TRUE(runtime);
  const asio::any_io_executor plain = (*runtime)->executor();
  const Strand first = strand_on(plain);
  EXPECT_EQ(strand_on(asio::any_io_executor(first)), first);
  EXPECT_NE(strand_on(plain), first);
  EXPECT_EQ(&asio::query(first, asio::execution::context),
            &asio::query(plain, asio::execution::context));
  asio::thread_pool other(1);
  EXPECT_THROW(strand_on(other.get_executor()), std::invalid_argument);
  other.join();
}

// Tasks waiting on a timer or on room in a queue are destroyed with the runtime, and the
// channel ends they own close.
TEST(Runtime, DiscardingItEndsItsTasks) {
  auto [sleeping_tx, sleeping_rx] = bounded<int>(1);
  auto [blocked_tx, blocked_rx] = bounded<int>(1);
  ASSERT_TRUE(blocked_tx.try_send(1));
  {
    auto runtime = Runtime::start(2);
    ASSERT_TRUE(runtime);
    spawn_detached((*runtime)->executor(), hold_sender_and_sleep(std::move(sleeping_tx)));
    spawn_detached((*runtime)->executor(), send_into_full_queue(std::move(blocked_tx)));
    // Time for both tasks to reach their waits; had they not, they are destroyed unstarted.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(sleeping_rx.try_recv(), std::unexpected(RecvError::Closed));
  EXPECT_EQ(blocked_rx.try_recv(), 1);
  EXPECT_EQ(blocked_rx.try_recv(), std::unexpected(RecvError::Closed));
}

asio::awaitable<void> hold_sender_until_woken([[maybe_unused]] Sender<int> held,
                                              Receiver<int> wake) {
  static_cast<void>(co_await wake.recv());
}

// A thread outside the runtime (as the HTTP driver's is) wakes a waiting task just as the
// runtime goes: the task has ended, woken or destroyed, by the time the runtime is gone,
// never left queued on a context that no longer exists with what it owns. The race is
// narrow, so it is run many times.
TEST(Runtime, DiscardingItWhileAnotherThreadWakesATaskEndsTheTask) {
  constexpr int kRounds = 300;
  int left_alive = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto [held_tx, held_rx] = bounded<int>(1);
    auto [wake_tx, wake_rx] = bounded<int>(1);
    auto runtime = Runtime::start(1);
    ASSERT_TRUE(runtime);
    spawn_detached((*runtime)->executor(),
                   hold_sender_until_woken(std::move(held_tx), std::move(wake_rx)));
    std::atomic<bool> go = false;
    std::thread waker([&go, wake = std::move(wake_tx)]() mutable {
      while (!go) {
      }
      static_cast<void>(wake.try_send(1));
    });
    // Varies where in the runtime's end the wake-up falls.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 50));
    go = true;
    runtime->reset();
    waker.join();
    if (held_rx.try_recv() != std::unexpected(RecvError::Closed)) ++left_alive;
  }
  EXPECT_EQ(left_alive, 0);
}

asio::awaitable<void> sleep_and_measure(Duration duration, Duration& slept) {
  const Instant start = mono_now();
  co_await sleep(duration);
  slept = mono_now() - start;
}

TEST(Sleep, WaitsAtLeastTheDuration) {
  Duration slept{};
  ASSERT_TRUE(block_on(sleep_and_measure(15ms, slept)));
  EXPECT_GE(slept, 15ms);
}

}  // namespace
}  // namespace kelvaro::platform::async
