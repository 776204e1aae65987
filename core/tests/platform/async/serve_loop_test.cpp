/*
 * Runs serve_until_ended over a queue of ints and a queue of strings, and checks what is served,
 * how the loop ends and what stays queued. run_loop fills both queues first; block_on then runs
 * serve_all, which posts a rival task, runs the loop with a Handler and stores the outcome in a
 * LoopRun. The handler and the rival task append to the same log, so the place of "other" in it
 * shows when the loop let go of the executor.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/channel.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/serve_loop.hpp"

namespace kelvaro::platform::async {
namespace {

using Texts = std::vector<std::string>;

// Counts and texts, one handler each, ended once `end_after` values were served; a count of 0
// fails.
struct Handler {
  Texts& served;
  std::size_t end_after;
  std::size_t taken = 0;

  asio::awaitable<Result<Flow>> serve(std::optional<int>& count) {
    // Returns before took, so the failing count is neither logged nor counted, although it has
    // left the queue.
    if (*count == 0) co_return fail("count of nothing");
    co_return took(std::to_string(*count));
  }
  asio::awaitable<Result<Flow>> serve(std::optional<std::string>& text) {
    co_return took(std::move(*text));
  }
  Flow took(std::string value) {
    served.push_back(std::move(value));
    // Counts first, then compares: with end_after 2 the first value gives 1 < 2 and continues, the
    // second gives 2 < 2 and ends.
    return ++taken < end_after ? Flow::Continue : Flow::Ended;
  }
};

struct LoopRun {
  // Starts as a failure, so a run that never stored a result cannot pass for a success.
  Result<void> ended = fail("not run");
  // What was served by the end of the loop, with "other" where another task ran meanwhile.
  Texts served;
  std::optional<int> count_left;
};

asio::awaitable<void> serve_all(Receiver<int>& counts, Receiver<std::string>& texts,
                                std::size_t end_after, Turns turns, LoopRun& run) {
  Texts log;
  const auto executor = co_await asio::this_coro::executor;
  // post only queues the task and never runs it inline. It refers to the local log, so it has to
  // run before this coroutine ends.
  asio::post(executor, [&log] { log.push_back("other"); });
  Selector selector(executor);
  Handler handler{log, end_after};
  run.ended = co_await serve_until_ended(selector, handler, turns, counts, texts);
  // Copied before the final yield, so an "other" logged only then is not in the result.
  run.served = log;
  if (auto left = counts.try_recv()) run.count_left = *left;
  co_await yield_to_other_tasks();  // the other task, if it has not run yet
}

// The counts and texts, all ready before the loop starts.
LoopRun run_loop(const std::vector<int>& counts, const Texts& texts, std::size_t end_after,
                 Turns turns) {
  auto [counts_tx, counts_rx] = bounded<int>(16);
  auto [texts_tx, texts_rx] = bounded<std::string>(16);
  for (int count : counts) EXPECT_TRUE(counts_tx.try_send(count));
  for (const std::string& text : texts) EXPECT_TRUE(texts_tx.try_send(text));
  LoopRun run;
  EXPECT_TRUE(block_on(serve_all(counts_rx, texts_rx, end_after, turns, run)));
  return run;
}

// Judges by the first character, which drops the letters and "other"; the texts must not be empty.
Texts counts_only(const Texts& served) {
  Texts counts;
  for (const std::string& each : served)
    if (each.front() >= '0' && each.front() <= '9') counts.push_back(each);
  return counts;
}

TEST(ServeUntilEnded, ServesEachSourceWithItsOwnHandlerUntilAServeEndsIt) {
  const LoopRun run = run_loop({1, 2, 3}, {"a", "b"}, 5, Turns::BackToBack);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.served.size(), 5u);
  // The order between the two queues is left open; only the order within the counts is checked.
  EXPECT_EQ(counts_only(run.served), (Texts{"1", "2", "3"}));
  EXPECT_EQ(run.count_left, std::nullopt);
}

TEST(ServeUntilEnded, AFailedServeEndsItWithThatFailureAndTakesNothingMore) {
  const LoopRun run = run_loop({1, 0, 3}, {}, 5, Turns::BackToBack);
  ASSERT_FALSE(run.ended);
  EXPECT_EQ(run.ended.error().full(), "count of nothing");
  EXPECT_EQ(run.served, Texts{"1"});
  EXPECT_EQ(run.count_left, 3);
}

TEST(ServeUntilEnded, LetsTheOtherTasksRunBetweenTurnsOnlyWhenAskedTo) {
  EXPECT_EQ(run_loop({1, 2}, {}, 2, Turns::BackToBack).served, (Texts{"1", "2"}));
  EXPECT_EQ(run_loop({1, 2}, {}, 2, Turns::YieldBetween).served, (Texts{"1", "other", "2"}));
}

}  // namespace
}  // namespace kelvaro::platform::async
