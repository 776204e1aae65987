/*
 * Runs operations under with_deadline to their end with block_on and checks how they come out:
 * with a result, past the limit, with an exception, or as a cancelled wait on a channel. The
 * coroutines hand their outcome back through reference parameters to locals of the test. Where an
 * outcome is checked, it starts with a value other than the expected one, so a coroutine that
 * assigned nothing would fail the test.
 */
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <stdexcept>

#include "platform/async/channel.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/timer.hpp"
#include "support/with_deadline.hpp"

namespace kelvaro::platform::async {
namespace {

using namespace std::chrono_literals;

asio::awaitable<int> answer_after(Duration delay) {
  co_await sleep(delay);
  co_return 42;
}

// The tests put delay and limit far apart, 0 ms against 1 h or 1 h against 10 ms, so the winner
// does not hang on the machine's speed.
asio::awaitable<void> run_limited(Duration delay, Duration limit, Result<int>& outcome) {
  outcome = co_await test_support::with_deadline(answer_after(delay), limit);
}

TEST(WithDeadline, GivesTheResultWithinTheLimit) {
  Result<int> outcome = fail("unset");
  ASSERT_TRUE(block_on(run_limited(0ms, 1h, outcome)));
  EXPECT_EQ(outcome, 42);
}

TEST(WithDeadline, FailsOnceTheLimitHasPassed) {
  Result<int> outcome = 0;
  ASSERT_TRUE(block_on(run_limited(1h, 10ms, outcome)));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().full(), "deadline has elapsed");
}

asio::awaitable<void> throw_soon() {
  co_await sleep(0ms);
  throw std::runtime_error("broken");
}

asio::awaitable<void> run_throwing(Result<void>& outcome) {
  outcome = co_await test_support::with_deadline(throw_soon(), 1h);
}

TEST(WithDeadline, PassesAnExceptionThrough) {
  Result<void> outcome;
  // The exception leaves run_throwing before outcome is assigned, and block_on gives it back as an
  // error with the exception's message.
  Result<void> run = block_on(run_throwing(outcome));
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().full(), "broken");
}

asio::awaitable<std::size_t> select_index(Receiver<int>& first, Receiver<int>& second) {
  Selector selector(co_await asio::this_coro::executor);
  co_return (co_await selector.select(first, second)).index();
}

asio::awaitable<void> time_out_then_receive(Receiver<int>& first, Receiver<int>& second,
                                            Sender<int>& tx, Result<std::size_t>& timed_out,
                                            std::optional<int>& later) {
  // Both channels are empty, so the select waits until the limit cancels it. The 7 is sent only
  // afterwards: a cancelled wait still registered on `first` could take it and leave recv without
  // a value.
  timed_out = co_await test_support::with_deadline(select_index(first, second), 10ms);
  static_cast<void>(tx.try_send(7));
  later = co_await first.recv();
}

// A wait that the deadline cancels takes nothing, so the next wait gets the next value.
TEST(WithDeadline, CancelledWaitConsumesNothing) {
  auto [first_tx, first_rx] = bounded<int>(1);
  auto [second_tx, second_rx] = bounded<int>(1);
  Result<std::size_t> timed_out = 0u;
  std::optional<int> later;
  ASSERT_TRUE(block_on(time_out_then_receive(first_rx, second_rx, first_tx, timed_out, later)));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().full(), "deadline has elapsed");
  EXPECT_EQ(later, 7);
}

asio::awaitable<void> send_limited(Sender<int>& tx, Result<bool>& outcome) {
  outcome = co_await test_support::with_deadline(tx.send(2), 10ms);
}

// A send that the deadline cancels leaves the queue without its value.
TEST(WithDeadline, CancelledSendLeavesTheQueue) {
  // The only slot is filled at once, so send(2) has to wait for room until its 10 ms are over.
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  Result<bool> outcome = true;
  ASSERT_TRUE(block_on(send_limited(tx, outcome)));
  ASSERT_FALSE(outcome);
  // Taking the 1 frees the slot. Empty then shows that the 2 did not move up into it, and the
  // accepted 3 that nothing still claims the room.
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
  EXPECT_TRUE(tx.try_send(3));
}

}  // namespace
}  // namespace kelvaro::platform::async
