/*
 * Tests the bounded queue between coroutines and threads, and the ring that grows beneath it in
 * its own test. Senders can be copied and the queue closes for the receiver when the last one
 * goes; when the receiver goes, sends fail. Most tests step an io_context by hand with poll(), so
 * a coroutine's wait and its wake-up can be checked separately, while the last one runs real
 * threads against a consumer in block_on.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/async/channel.hpp"
#include "platform/async/ring_queue.hpp"
#include "platform/async/runtime.hpp"

namespace kelvaro::platform::async {
namespace {

// Makes a send observable from outside: `sent` stays empty while the send waits, then holds true
// if the value was accepted or false if the receiver is gone. The coroutine keeps only references,
// so tx and sent must outlive it.
asio::awaitable<void> send_into(Sender<int>& tx, int value, std::optional<bool>& sent) {
  sent = co_await tx.send(value);
}

TEST(BoundedQueue, ClosesForReaderWhenLastSenderIsGone) {
  auto [tx, rx] = bounded<int>(4);
  // A second sender keeps the queue open after tx is destroyed; it closes only at copy.reset().
  std::optional<Sender<int>> copy(tx);
  ASSERT_TRUE(tx.try_send(1));
  ASSERT_TRUE(copy->try_send(2));
  { Sender<int> gone(std::move(tx)); }
  EXPECT_EQ(rx.try_recv(), 1);
  copy.reset();
  // Values sent before the close are still delivered, then the end.
  std::vector<std::optional<int>> received;
  ASSERT_TRUE(block_on([](Receiver<int>& rx, auto& received) -> asio::awaitable<void> {
    received.push_back(co_await rx.recv());
    received.push_back(co_await rx.recv());
  }(rx, received)));
  EXPECT_EQ(received, (std::vector<std::optional<int>>{2, std::nullopt}));
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Closed));
}

TEST(BoundedQueue, TrySendFailsFullThenClosed) {
  auto [tx, rx] = bounded<int>(2);
  EXPECT_TRUE(tx.try_send(1));
  EXPECT_TRUE(tx.try_send(2));
  // Full is a passing state, so is_closed() stays false until the receiver is destroyed.
  EXPECT_EQ(tx.try_send(3), std::unexpected(SendError::Full));
  EXPECT_FALSE(tx.is_closed());
  { Receiver<int> gone(std::move(rx)); }
  EXPECT_TRUE(tx.is_closed());
  // Two values still fill the queue, yet Closed is reported rather than Full, so a sender does not
  // retry in vain.
  EXPECT_EQ(tx.try_send(4), std::unexpected(SendError::Closed));
  EXPECT_EQ(describe(SendError::Full), "no available capacity");
  EXPECT_EQ(describe(SendError::Closed), "channel closed");
}

TEST(BoundedQueue, EmptyQueueReportsEmptyNotClosed) {
  auto [tx, rx] = bounded<int>(1);
  // tx is still alive here, which is what makes the answer Empty and not Closed.
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
}

// Whether a receiver waiting on a queue of four is woken by `values` sends.
struct WakeCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // When true, the receiver calls look_on_own_beat() before it starts to wait.
  bool looks_on_own_beat;
  Notice notice;
  int values;
  bool woken;
};

class BoundedQueueWakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(BoundedQueueWakeTest, ReceiverIsWokenOnlyWhenItMustBe) {
  const WakeCase& c = GetParam();
  // The queue outlives the context: a receiver that is never woken still waits on it when the
  // context destroys its coroutine.
  auto [tx, rx] = bounded<int>(4);
  asio::io_context context;
  if (c.looks_on_own_beat) rx.look_on_own_beat();
  // The outer optional tells whether recv() has returned; the inner one is its result, which is
  // empty at the end of the queue.
  std::optional<std::optional<int>> received;
  // The lambda captures nothing and takes references as arguments, because the lambda object is
  // gone before poll() first runs the coroutine, and captures would dangle.
  asio::co_spawn(
      context,
      [](Receiver<int>& rx, auto& received) -> asio::awaitable<void> {
        received = co_await rx.recv();
      }(rx, received),
      asio::detached);
  // Runs the coroutine up to its wait in recv(), so that whatever the second poll() brings is due
  // to the sends.
  context.poll();
  ASSERT_FALSE(received);
  for (int value = 1; value <= c.values; ++value) ASSERT_TRUE(tx.try_send(value, c.notice));
  context.poll();
  EXPECT_EQ(received.has_value(), c.woken);
  if (received) {
    EXPECT_EQ(*received, 1);
  }
}

// Half of four is two: for a receiver on its own beat, one NextLook value leaves it waiting and
// the second wakes it, while a single Now value wakes it at once.
INSTANTIATE_TEST_SUITE_P(
    Notices, BoundedQueueWakeTest,
    ::testing::Values(WakeCase{"OrdinaryReceiverWakesForALaterValue", false, Notice::NextLook, 1,
                               true},
                      WakeCase{"BeatReceiverWakesForAnUrgentValue", true, Notice::Now, 1, true},
                      WakeCase{"BeatReceiverLetsALaterValueWait", true, Notice::NextLook, 1, false},
                      WakeCase{"BeatReceiverWakesOnceHalfFull", true, Notice::NextLook, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A value that waits for the receiver's look is there when it looks.
TEST(BoundedQueue, LaterValuesWaitInOrderForTheLook) {
  auto [tx, rx] = bounded<int>(8);
  rx.look_on_own_beat();
  // The notice decides only about waking; the values are queued at once and try_recv() finds them.
  for (int value = 1; value <= 3; ++value) ASSERT_TRUE(tx.try_send(value, Notice::NextLook));
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 3);
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
}

// In order across the ring's wrap and its growth while wrapped.
TEST(RingQueue, KeepsOrderAcrossWrapAndGrowth) {
  RingQueue<int> queue;
  std::vector<int> taken;
  // Shared by all pushes, so the values run from 0 to 17 without a gap and the popped sequence
  // must equal a plain count.
  int next = 0;
  auto push = [&](int count) {
    for (int i = 0; i < count; ++i) queue.push_back(next++);
  };
  auto pop = [&](int count) {
    for (int i = 0; i < count; ++i) {
      taken.push_back(queue.front());
      queue.pop_front();
    }
  };
  // Six in and five out leave one value in slot 5. Seven more use slots 6 and 7, then 0 to 4,
  // filling the ring of eight, so the next push must grow it and carry over a wrapped sequence.
  // Thirteen values remain for the last pop.
  push(6);
  pop(5);
  push(7);  // wraps the first ring of eight
  push(5);  // grows while wrapped
  pop(13);
  EXPECT_TRUE(queue.empty());
  std::vector<int> expected(18);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(taken, expected);
}

TEST(BoundedQueue, WaitingSendersResumeInOrderWhenRoomAppears) {
  auto [tx, rx] = bounded<int>(1);
  asio::io_context context;
  ASSERT_TRUE(tx.try_send(1));
  std::optional<bool> second;
  std::optional<bool> third;
  asio::co_spawn(context, send_into(tx, 2, second), asio::detached);
  asio::co_spawn(context, send_into(tx, 3, third), asio::detached);
  // Both sends find the single slot taken and wait, in the order they were spawned.
  context.poll();
  EXPECT_FALSE(second);
  EXPECT_FALSE(third);

  EXPECT_EQ(rx.try_recv(), 1);
  context.poll();
  EXPECT_EQ(second, true);
  EXPECT_FALSE(third);
  // The freed slot went to the waiting value 2, so a new sender finds the queue full again.
  EXPECT_EQ(tx.try_send(9), std::unexpected(SendError::Full));

  EXPECT_EQ(rx.try_recv(), 2);
  context.poll();
  EXPECT_EQ(third, true);
  EXPECT_EQ(rx.try_recv(), 3);
}

TEST(BoundedQueue, WaitingSendFailsWhenReaderGoes) {
  auto [tx, rx] = bounded<int>(1);
  asio::io_context context;
  ASSERT_TRUE(tx.try_send(1));
  std::optional<bool> sent;
  asio::co_spawn(context, send_into(tx, 2, sent), asio::detached);
  context.poll();
  EXPECT_FALSE(sent);
  { Receiver<int> gone(std::move(rx)); }
  context.poll();
  // The receiver's end must resume a waiting send; otherwise its coroutine would stay suspended
  // for good.
  EXPECT_EQ(sent, false);
}

TEST(BoundedQueue, SendToGoneReaderReturnsFalse) {
  auto [tx, rx] = bounded<int>(1);
  { Receiver<int> gone(std::move(rx)); }
  std::optional<bool> sent;
  // block_on succeeds because a missing receiver is an ordinary false result, not an exception.
  ASSERT_TRUE(block_on(send_into(tx, 1, sent)));
  EXPECT_EQ(sent, false);
}

// A queued value may own a sender of its own queue; dropping the receiver must not deadlock.
struct Carrier {
  // Carrier is still incomplete here, so Sender<T> has to be usable with an incomplete T.
  std::optional<Sender<Carrier>> sender;
};

TEST(BoundedQueue, DroppingReceiverReleasesQueuedSendersOfItsOwnQueue) {
  auto [tx, rx] = bounded<Carrier>(2);
  // The queue now holds a sender to itself. Once tx is gone that queued copy is the last sender,
  // and it is destroyed while the receiver's end empties the queue.
  ASSERT_TRUE(tx.try_send(Carrier{tx}));
  { Sender<Carrier> gone(std::move(tx)); }
  { Receiver<Carrier> gone(std::move(rx)); }
  // Getting this far is the check; a deadlock would hang above.
  SUCCEED();
}

struct Tagged {
  int producer;
  int sequence;
};

constexpr int per_producer = 20000;

// Owns its sender by value, so the coroutine's end releases it and lets the queue close.
asio::awaitable<void> produce_waiting(Sender<Tagged> tx, int producer) {
  for (int sequence = 0; sequence < per_producer; ++sequence) {
    // Named value and bound result: g++ 12 miscompiles both forms inside a co_await condition.
    Tagged tagged{producer, sequence};
    const bool sent = co_await tx.send(std::move(tagged));
    if (!sent) co_return;
  }
}

void produce_without_waiting(Sender<Tagged> tx, int producer) {
  // No increment in the header: sequence advances only after an accepted send, so a Full attempt
  // retries the same number.
  for (int sequence = 0; sequence < per_producer;) {
    auto sent = tx.try_send({producer, sequence});
    if (sent) {
      ++sequence;
    } else if (sent.error() == SendError::Full) {
      std::this_thread::yield();
    } else {
      return;
    }
  }
}

struct Consumed {
  // Indexed by producer number; each slot holds the sequence expected next from that producer.
  std::vector<int> next_sequence = std::vector<int>(4, 0);
  bool in_order = true;
  bool on_own_thread = true;
};

asio::awaitable<void> consume_all(Receiver<Tagged>& rx, Consumed& consumed) {
  const std::thread::id own_thread = std::this_thread::get_id();
  // Ends when recv() returns empty, which takes both a drained queue and the end of every sender.
  while (std::optional<Tagged> value = co_await rx.recv()) {
    if (std::this_thread::get_id() != own_thread) consumed.on_own_thread = false;
    int& next = consumed.next_sequence[value->producer];
    if (value->sequence != next) consumed.in_order = false;
    // Taken from the value rather than counted, so after a loss the final number can still be
    // 20000; in_order is what reveals the gap.
    next = value->sequence + 1;
  }
}

// Two producers wait for room on the worker pool and two threads outside Asio never wait;
// the consumer runs on its own io_context, as the market engine does.
TEST(BoundedQueue, CrossThreadProducersLoseNothing) {
  auto runtime = Runtime::start(2);
  ASSERT_TRUE(runtime);
  auto [tx, rx] = bounded<Tagged>(16);
  spawn_detached((*runtime)->executor(), produce_waiting(tx, 0));
  spawn_detached((*runtime)->executor(), produce_waiting(tx, 1));
  // The threads get their own copies of tx. The original is dropped below, or the queue would
  // never close and block_on would not return.
  std::jthread third(produce_without_waiting, tx, 2);
  std::jthread fourth(produce_without_waiting, tx, 3);
  { Sender<Tagged> gone(std::move(tx)); }

  Consumed consumed;
  ASSERT_TRUE(block_on(consume_all(rx, consumed)));
  EXPECT_TRUE(consumed.in_order);
  EXPECT_TRUE(consumed.on_own_thread) << "the consumer resumes on its own io_context";
  EXPECT_EQ(consumed.next_sequence, std::vector<int>(4, per_producer));
}

}  // namespace
}  // namespace kelvaro::platform::async
